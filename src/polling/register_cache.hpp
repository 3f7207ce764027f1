#pragma once
// The 35 requests that are read again and again to keep the live displays current. Client slot
// 0 of the scheduler: every pass it hands the pass's answer to the entry that asked for it,
// drops values older than their period, and, when it may send, puts forward the request of the
// next entry that needs a fresh value.

#include "inverter/quantities.hpp"
#include "polling/client.hpp"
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

// The requests by entry index, from the quantities table.
namespace polled {
constexpr std::array<protocol::Request, cacheEntryCount> requestsByEntry() {
    std::array<protocol::Request, cacheEntryCount> requests{};
    for (std::size_t i = 0; i < cacheEntryCount; ++i) {
        requests[i] = quantity::rows[i].request;
    }
    return requests;
}
inline constexpr std::array<protocol::Request, cacheEntryCount> requests = requestsByEntry();
} // namespace polled

class RegisterCache final : public Client {
public:
    static constexpr std::size_t entryCount = cacheEntryCount;

    std::array<CacheEntry, entryCount> entries{}; // requests filled from polled::requests
    std::uint64_t nextIndex = 0;                  // where the next scan starts

    // The client operation of slot 0: handles the answer and the expiries of every entry, and,
    // when `maySend`, returns the request of the first entry from `nextIndex` that needs a value.
    protocol::Request tick(bool maySend, const protocol::Response& response,
                           const protocol::Request& answered, std::int64_t now) override;

    // The first moment at which a tick drops a value that has grown older than its period;
    // never when no entry can expire.
    std::int64_t nextDue() const override;
    // The first moment at which a tick in the cache's turn puts a request forward: at once while
    // an entry holds no value, else when the first held value grows older than a quarter of its
    // period; never when no entry will ask again.
    std::int64_t nextRequest() const override;

    // Drops the value of one entry and tells its callback; an entry without a value is left alone.
    void invalidate(std::size_t index);
    void invalidateAll();

    // Gives every entry its request from polled::requests.
    void setRequests();

    CacheEntry& operator[](std::size_t index) { return entries[index]; }
    const CacheEntry& operator[](std::size_t index) const { return entries[index]; }
};

} // namespace quarn::polling
