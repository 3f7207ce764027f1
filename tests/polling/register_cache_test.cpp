/*
 * Tests the register cache: the fixed table of requests it polls, the scan that picks which entry
 * to ask for next, and how answers, failed answers, period expiry and invalidation reach each
 * entry and its callback. The fixture sets the requests up and gives every entry a callback that
 * records the entry index and the response it got. Every test drives the cache only through tick,
 * with the current time passed in. The answered request and its response arrive in the same tick
 * that may choose the next request.
 */
#include <gtest/gtest.h>

#include <vector>

#include "polling/register_cache.hpp"

using namespace quarn::polling;
using quarn::protocol::neverDue;
using quarn::protocol::Request;
using quarn::protocol::RequestType;
using quarn::protocol::Response;
using quarn::protocol::ResponseType;

namespace {

// Builds a Value16 answer carrying `v` in its first word.
Response value16(std::uint16_t v) {
    Response r;
    r.type = static_cast<std::uint8_t>(ResponseType::Value16);
    r.words[0] = v;
    return r;
}

// A cache set up as the main window sets it up, with every callback recording what it got.
class Cache : public ::testing::Test {
protected:
    void SetUp() override {
        cache.setRequests();
        for (std::size_t i = 0; i < RegisterCache::entryCount; ++i) {
            // The index is captured by value so each record names the entry that fired.
            cache[i].callback = [this, i](const Response& r) { calls.push_back({i, r}); };
        }
    }
    // Reorders the arguments for cache.tick, which takes the response before the answered request;
    // the defaults mean nothing was answered this tick.
    Request tick(bool maySend, std::int64_t now, const Request& answered = {},
                 const Response& response = {}) {
        return cache.tick(maySend, response, answered, now);
    }
    struct Call {
        std::size_t entry;
        Response response;
    };
    RegisterCache cache;
    std::vector<Call> calls;
};

} // namespace

TEST(RegisterCacheTable, RequestsAreTheDocumentedOnes) {
    // Entries 2, 3 and 34 are not plain register reads, so their slots here hold 0 and are checked
    // by request type instead.
    const std::uint8_t reads[] = {38, 77, 0,  0,  2,  9,  5,  13, 10, 11, 12, 15,
                                  14, 17, 16, 23, 22, 59, 78, 34, 36, 25, 24, 27,
                                  26, 29, 28, 31, 30, 58, 57, 56, 60, 33, 0};
    for (std::size_t i = 0; i < RegisterCache::entryCount; ++i) {
        const Request& request = polled::requests[i];
        if (i == 2) {
            EXPECT_EQ(request, Request(RequestType::ReadFactoryValues, 0));
        } else if (i == 3) {
            EXPECT_EQ(request, Request(RequestType::ReadOperatingData3e, 0));
        } else if (i == 34) {
            EXPECT_EQ(request, Request(RequestType::ReadError, 0));
        } else {
            EXPECT_EQ(request, Request::read(reads[i])) << i;
        }
        // No two entries share a request, so an answered request matches at most one entry.
        for (std::size_t j = 0; j < i; ++j) {
            EXPECT_NE(request, polled::requests[j]) << i << " repeats " << j;
        }
    }
}

TEST_F(Cache, AsksForEveryEntryInIndexOrderOneChoiceAtATime) {
    EXPECT_EQ(tick(true, 1), Request::read(38));
    EXPECT_EQ(cache.nextIndex, 1u);
    EXPECT_EQ(tick(true, 2), Request::read(77));
    EXPECT_EQ(cache.nextIndex, 2u);
    // Without leave to send nothing is chosen and the scan start stays.
    EXPECT_TRUE(tick(false, 3).isEmpty());
    EXPECT_EQ(cache.nextIndex, 2u);
    // From index 2 each permitted tick yields the next entry, and after the last one the scan
    // start wraps to 0.
    for (std::size_t i = 2; i < RegisterCache::entryCount; ++i) {
        EXPECT_EQ(tick(true, 4), polled::requests[i]);
    }
    EXPECT_EQ(cache.nextIndex, 0u);
    // Asking for an entry never calls its callback; only answers and drops do.
    EXPECT_TRUE(calls.empty());
}

TEST_F(Cache, AnswerReachesItsEntryWhateverTheScanPosition) {
    cache.nextIndex = 5;
    Response errors;
    errors.type = static_cast<std::uint8_t>(ResponseType::ErrorData);
    errors.words[19] = 7;
    // No leave to send, yet the answer is still stored: entry 34 is found by its request, not by
    // the scan position.
    tick(false, 100, Request(RequestType::ReadError, 0), errors);
    EXPECT_EQ(cache[34].response, errors);
    EXPECT_EQ(cache[34].lastUpdate, 100);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].entry, 34u);
    EXPECT_EQ(calls[0].response, errors);
    EXPECT_EQ(cache.nextIndex, 5u);
}

TEST_F(Cache, FailedRequestEmptiesItsEntryAndIsAskedForAgain) {
    tick(false, 10, Request::read(38), value16(82));
    ASSERT_TRUE(cache[0].holdsValue());
    calls.clear();
    // An empty response clears the value but still stamps the time and calls the callback.
    tick(false, 20, Request::read(38), Response::empty());
    EXPECT_FALSE(cache[0].holdsValue());
    EXPECT_EQ(cache[0].lastUpdate, 20);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls[0].response.isEmpty());
    EXPECT_EQ(tick(true, 30), Request::read(38));
}

TEST_F(Cache, PeriodTimingAtItsExactBoundaries) {
    // Only entry 6 is eligible: the others hold values with the period never.
    for (std::size_t i = 0; i < RegisterCache::entryCount; ++i) {
        cache[i].response = value16(1);
    }
    // With a period of 4 000 000 and an answer at T, the entry is not asked for at T + 1 000 000
    // but is at T + 1 000 001. Its value is kept at T + 4 000 000 and dropped at T + 4 000 001.
    const std::int64_t T = 1'000'000'000;
    cache[6].period = 4'000'000;
    tick(false, T, cache[6].request, value16(12));
    EXPECT_TRUE(tick(true, T + 1'000'000).isEmpty());
    EXPECT_EQ(tick(true, T + 1'000'001), cache[6].request);
    calls.clear();
    tick(false, T + 4'000'000);
    EXPECT_TRUE(cache[6].holdsValue());
    EXPECT_TRUE(calls.empty());
    tick(false, T + 4'000'001);
    EXPECT_FALSE(cache[6].holdsValue());
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].entry, 6u);
    EXPECT_TRUE(calls[0].response.isEmpty());
    // Dropped values are not dropped again.
    tick(false, T + 9'000'000);
    EXPECT_EQ(calls.size(), 1u);
}

TEST_F(Cache, PeriodNeverKeepsAValueForEver) {
    tick(false, 5, Request::read(38), value16(4));
    calls.clear();
    for (std::size_t i = 1; i < RegisterCache::entryCount; ++i) {
        cache[i].response = value16(1);
    }
    // neverDue itself is tried, so even the largest time never makes an entry due.
    for (std::int64_t now : {std::int64_t{6}, std::int64_t{1} << 40, neverDue - 1, neverDue}) {
        EXPECT_TRUE(tick(true, now).isEmpty()) << now << " nextIndex " << cache.nextIndex;
    }
    EXPECT_TRUE(cache[0].holdsValue());
    EXPECT_TRUE(calls.empty());
}

TEST_F(Cache, ExceptionAnswerIsStoredLikeAValue) {
    Response refused;
    refused.type = static_cast<std::uint8_t>(ResponseType::Exception);
    refused.words[0] = 1;
    tick(false, 50, Request::read(38), refused);
    EXPECT_EQ(cache[0].response, refused);
    // An exception response counts as a held value, so the scan skips entry 0.
    EXPECT_EQ(tick(true, 60), Request::read(77)); // entry 0 holds a value: not asked again
}

TEST_F(Cache, InvalidateCallsOnlyForEntriesThatHoldAValue) {
    cache.invalidate(3);
    EXPECT_TRUE(calls.empty());
    // Request::read(2) is entry 4 in the request table.
    tick(false, 70, Request::read(2), value16(9));
    calls.clear();
    cache.invalidate(4);
    EXPECT_FALSE(cache[4].holdsValue());
    // Invalidating drops the value but keeps the time of the last answer.
    EXPECT_EQ(cache[4].lastUpdate, 70); // untouched
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].entry, 4u);
    cache.invalidate(4);
    EXPECT_EQ(calls.size(), 1u);
}

TEST_F(Cache, EntriesWithoutCallbackStillStoreAnswers) {
    cache[5].callback = nullptr;
    // Request::read(9) is entry 5, whose callback was removed.
    tick(false, 80, Request::read(9), value16(0xFFFE));
    EXPECT_EQ(cache[5].response, value16(0xFFFE));
    cache.invalidateAll();
    EXPECT_FALSE(cache[5].holdsValue());
}
