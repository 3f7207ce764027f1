/*
 * Keeps the polled values current with one scan per tick: an entry whose request matches the
 * answered one stores the response, a held value older than its period is dropped, and, when
 * sending is allowed, the first entry from nextIndex that is empty or older than a quarter of its
 * period gets its request put forward. nextDue and nextRequest apply the same age tests to tell
 * the scheduler when a tick would next drop a value or ask. Each entry's callback is told of every
 * stored response and every dropped value.
 */
#include "register_cache.hpp"

#include <algorithm>

#include "protocol/due.hpp"

namespace quarn::polling {

using protocol::Request;
using protocol::Response;

namespace {

// since + age < now, without overflow for large ages.
bool olderThan(std::int64_t since, std::int64_t age, std::int64_t now) {
    // Subtracting instead of adding since and age keeps a large age such as a long period from
    // overflowing.
    return now - since > age;
}

// The first moment at which olderThan(since, age, now) holds.
std::int64_t firstMomentOlderThan(std::int64_t since, std::int64_t age) {
    return protocol::momentAfter(protocol::addSaturating(since, age));
}

void notify(CacheEntry& entry, const Response& response) {
    if (entry.callback) {
        entry.callback(response);
    }
}

} // namespace

Request RegisterCache::tick(bool maySend, const Response& response, const Request& answered,
                            std::int64_t now) {
    Request result;
    const std::uint64_t start = nextIndex;
    std::uint64_t next = start;
    for (std::uint64_t count = 0; count < entryCount; ++count) {
        const std::uint64_t index = (start + count) % entryCount;
        CacheEntry& e = entries[index];
        // Every entry whose request equals the answered one takes the response, so entries that
        // share a request are filled together.
        if (e.request == answered) {
            // A failed request arrives as the empty response and empties the entry.
            e.response = response;
            e.lastUpdate = now;
            notify(e, response);
        }
        // This runs after the store above, so a value stored in this tick has age zero and is
        // never dropped at once.
        if (e.holdsValue() && e.period != protocol::neverDue &&
            olderThan(e.lastUpdate, e.period, now)) {
            e.response = Response::empty();
            notify(e, e.response);
        }
        // Only the first qualifying entry is chosen, but the loop goes on so every later entry
        // still takes its answer and expiry; with a 4 s period a value is asked for again once it
        // is more than 1 s old.
        if (maySend && result.isEmpty() &&
            (!e.holdsValue() ||
             (e.period != protocol::neverDue && olderThan(e.lastUpdate, e.period / 4, now)))) {
            result = e.request;
            // The next scan starts past the chosen entry so entries take turns; when nothing is
            // chosen the start stays where it was.
            next = (index + 1) % entryCount;
        }
    }
    nextIndex = next;
    return result;
}

std::int64_t RegisterCache::nextDue() const {
    std::int64_t due = protocol::neverDue;
    for (const CacheEntry& e : entries) {
        if (e.holdsValue() && e.period != protocol::neverDue) {
            due = std::min(due, firstMomentOlderThan(e.lastUpdate, e.period));
        }
    }
    return due;
}

std::int64_t RegisterCache::nextRequest() const {
    std::int64_t due = protocol::neverDue;
    for (const CacheEntry& e : entries) {
        if (!e.holdsValue()) {
            // An empty entry asks at once, so the earliest possible moment is returned without
            // looking further.
            return std::numeric_limits<std::int64_t>::min();
        }
        if (e.period != protocol::neverDue) {
            due = std::min(due, firstMomentOlderThan(e.lastUpdate, e.period / 4));
        }
    }
    return due;
}

void RegisterCache::invalidate(std::size_t index) {
    CacheEntry& e = entries[index];
    // Only a held value is dropped, so the callback is not told twice about an entry that was
    // already empty.
    if (e.holdsValue()) {
        e.response = Response::empty();
        notify(e, e.response);
    }
}

void RegisterCache::invalidateAll() {
    for (std::size_t i = 0; i < entryCount; ++i) {
        invalidate(i);
    }
}

void RegisterCache::setRequests() {
    for (std::size_t i = 0; i < entryCount; ++i) {
        entries[i].request = polled::requests[i];
    }
}

} // namespace quarn::polling
