#pragma once
// The 35 requests that are read again and again to keep the live displays current. Client slot
// 0 of the scheduler: every pass it hands the pass's answer to the entry that asked for it,
// drops values older than their period, and, when it may send, puts forward the request of the
// next entry that needs a fresh value.

#include "protocol/due.hpp"
#include "protocol/request.hpp"
#include "protocol/response.hpp"
#include <array>
#include <cstdint>
#include <functional>
#include <iterator>

namespace quarn::polling {

struct CacheEntry {
    // Age in microseconds at which the value expires; it is asked for again once older than a
    // quarter of this. `protocol::neverDue`: kept until lost, asked for only while the entry holds
    // none.
    std::int64_t period = protocol::neverDue;
    std::int64_t lastUpdate = 0; // time of the last answer or failure that reached the entry
    // Called with every response stored and with the empty response when the value is dropped.
    std::function<void(const protocol::Response&)> callback;
    protocol::Response response; // the stored value; none while empty
    protocol::Request request;   // the request that reads this entry

    bool holdsValue() const { return !response.isEmpty(); }
};

// The entries by name, in index order. A scale-factor entry holds the exponent of the value
// entry after it.
enum CacheIndex : std::uint8_t {
    DeviceTypeEntry,
    ReductionEntry,
    FactoryValuesEntry,
    OperatingData3eEntry,
    SoftwareVersionEntry,
    AcCurrentScaleEntry,
    AcCurrentEntry,
    AcVoltageScaleEntry, // the one factor of the three phases
    AcVoltageAEntry,
    AcVoltageBEntry,
    AcVoltageCEntry,
    AcPowerScaleEntry,
    AcPowerEntry,
    FrequencyScaleEntry,
    FrequencyEntry,
    PowerFactorScaleEntry,
    PowerFactorEntry,
    CosphiEntry,
    DacEntry,
    Event1Entry,
    Event3Entry,
    EnergyScaleEntry,
    EnergyEntry,
    DcVoltageScaleEntry,
    DcVoltageEntry,
    DcPowerScaleEntry,
    DcPowerEntry,
    TemperatureScaleEntry, // read, used by nothing: the temperature has a fixed conversion
    TemperatureEntry,
    PmaxEntry,
    NightShutdownEntry,
    StartCountdownEntry,
    UptimeEntry,
    OperatingStateEntry,
    ErrorCountersEntry,
    cacheEntryCount
};

// The polled request of every entry. Periods are set by the Values tab's refresh interval.
namespace polled {
using protocol::Request;
using protocol::RequestType;
constexpr Request read(std::uint8_t index) {
    return Request(RequestType::Read, index);
}
struct Row {
    CacheIndex entry;
    Request request;
};
inline constexpr Row rows[] = {
    {DeviceTypeEntry, read(38)},
    {ReductionEntry, read(77)},
    {FactoryValuesEntry, Request(RequestType::ReadFactoryValues, 0)},
    {OperatingData3eEntry, Request(RequestType::ReadOperatingData3e, 0)},
    {SoftwareVersionEntry, read(2)},
    {AcCurrentScaleEntry, read(9)},
    {AcCurrentEntry, read(5)},
    {AcVoltageScaleEntry, read(13)},
    {AcVoltageAEntry, read(10)},
    {AcVoltageBEntry, read(11)},
    {AcVoltageCEntry, read(12)},
    {AcPowerScaleEntry, read(15)},
    {AcPowerEntry, read(14)},
    {FrequencyScaleEntry, read(17)},
    {FrequencyEntry, read(16)},
    {PowerFactorScaleEntry, read(23)},
    {PowerFactorEntry, read(22)},
    {CosphiEntry, read(59)},
    {DacEntry, read(78)},
    {Event1Entry, read(34)},
    {Event3Entry, read(36)},
    {EnergyScaleEntry, read(25)},
    {EnergyEntry, read(24)},
    {DcVoltageScaleEntry, read(27)},
    {DcVoltageEntry, read(26)},
    {DcPowerScaleEntry, read(29)},
    {DcPowerEntry, read(28)},
    {TemperatureScaleEntry, read(31)},
    {TemperatureEntry, read(30)},
    {PmaxEntry, read(58)},
    {NightShutdownEntry, read(57)},
    {StartCountdownEntry, read(56)},
    {UptimeEntry, read(60)},
    {OperatingStateEntry, read(33)},
    {ErrorCountersEntry, Request(RequestType::ReadError, 0)},
};

// Every name stands on the row of its own index, so a name always reads its own request.
constexpr bool rowsInEntryOrder() {
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        if (static_cast<std::size_t>(rows[i].entry) != i) {
            return false;
        }
    }
    return true;
}
static_assert(std::size(rows) == cacheEntryCount && rowsInEntryOrder());

constexpr std::array<Request, cacheEntryCount> requestsByEntry() {
    std::array<Request, cacheEntryCount> requests{};
    for (std::size_t i = 0; i < cacheEntryCount; ++i) {
        requests[i] = rows[i].request;
    }
    return requests;
}
// The requests by entry index.
inline constexpr std::array<Request, cacheEntryCount> requests = requestsByEntry();
} // namespace polled

class RegisterCache {
public:
    static constexpr std::size_t entryCount = cacheEntryCount;

    std::array<CacheEntry, entryCount> entries{}; // requests filled from polled::requests
    std::uint64_t nextIndex = 0;                  // where the next scan starts

    // The client operation of slot 0: handles the answer and the expiries of every entry, and,
    // when `maySend`, returns the request of the first entry from `nextIndex` that needs a value.
    protocol::Request tick(bool maySend, const protocol::Response& response,
                           const protocol::Request& answered, std::int64_t now);

    // The first moment at which a tick drops a value that has grown older than its period;
    // never when no entry can expire.
    std::int64_t nextDue() const;
    // The first moment at which a tick in the cache's turn puts a request forward: at once while
    // an entry holds no value, else when the first held value grows older than a quarter of its
    // period; never when no entry will ask again.
    std::int64_t nextRequest() const;

    // Drops the value of one entry and tells its callback; an entry without a value is left alone.
    void invalidate(std::size_t index);
    void invalidateAll();

    // Gives every entry its request from polled::requests.
    void setRequests();

    CacheEntry& operator[](std::size_t index) { return entries[index]; }
    const CacheEntry& operator[](std::size_t index) const { return entries[index]; }
};

} // namespace quarn::polling
