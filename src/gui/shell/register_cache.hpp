#pragma once
// The 35 requests that are read again and again to keep the live displays current. Client slot
// 0 of the scheduler: every pass it hands the pass's answer to the entry that asked for it,
// drops values older than their period, and, when it may send, puts forward the request of the
// next entry that needs a fresh value.

#include <array>
#include <cstdint>
#include <functional>
#include <limits>

#include "protocol/request.hpp"
#include "protocol/response.hpp"

namespace quarn::gui {

inline constexpr std::int64_t never = std::numeric_limits<std::int64_t>::max();

struct CacheEntry {
    // Age in microseconds at which the value expires; it is asked for again once older than a
    // quarter of this. `never`: kept until lost, asked for only while the entry holds none.
    std::int64_t period = never;
    std::int64_t lastUpdate = 0; // time of the last answer or failure that reached the entry
    // Called with every response stored and with the empty response when the value is dropped.
    std::function<void(const protocol::Response&)> callback;
    protocol::Response response; // the stored value; none while empty
    protocol::Request request;   // the request that reads this entry

    bool holdsValue() const { return !response.isEmpty(); }
};

// The polled requests by entry index. Periods are set by the Values tab's refresh interval.
namespace polled {
using protocol::Request;
using protocol::RequestType;
constexpr Request read(std::uint8_t index) {
    return Request(RequestType::Read, index);
}
inline constexpr Request requests[] = {
    read(38),                                     //  0 device type
    read(77),                                     //  1 power reduction
    Request(RequestType::ReadFactoryValues, 0),   //  2
    Request(RequestType::ReadOperatingData3e, 0), //  3
    read(2),                                      //  4 software version
    read(9),                                      //  5 scale factor of 5
    read(5),                                      //  6 AC current
    read(13),                                     //  7 scale factor of 10..12
    read(10),                                     //  8 AC voltage A
    read(11),                                     //  9 AC voltage B
    read(12),                                     // 10 AC voltage C
    read(15),                                     // 11 scale factor of 14
    read(14),                                     // 12 AC power
    read(17),                                     // 13 scale factor of 16
    read(16),                                     // 14 frequency
    read(23),                                     // 15 scale factor of 22
    read(22),                                     // 16 power factor
    read(59),                                     // 17 cos phi
    read(78),                                     // 18 DAC
    read(34),                                     // 19 event 1
    read(36),                                     // 20 event 3
    read(25),                                     // 21 scale factor of 24
    read(24),                                     // 22 energy production
    read(27),                                     // 23 scale factor of 26
    read(26),                                     // 24 DC voltage
    read(29),                                     // 25 scale factor of 28
    read(28),                                     // 26 DC power
    read(31),                                     // 27 scale factor of 30
    read(30),                                     // 28 temperature
    read(58),                                     // 29 PMAX
    read(57),                                     // 30 night shutdown
    read(56),                                     // 31 start countdown
    read(60),                                     // 32 uptime
    read(33),                                     // 33 operating state
    Request(RequestType::ReadError, 0),           // 34 error counters
};
} // namespace polled

class RegisterCache {
public:
    static constexpr std::size_t entryCount = 35;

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

} // namespace quarn::gui
