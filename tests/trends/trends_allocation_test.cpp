// Its own binary: the bench's allocation counter replaces operator new for the whole process.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "allocation_counter.hpp"
#include "polling/live_values.hpp"
#include "polling/register_cache.hpp"
#include "records/csv_logger.hpp"
#include "trends/trends.hpp"

using namespace quarn::polling;
using quarn::protocol::Request;
using quarn::protocol::Response;
using quarn::protocol::ResponseType;

namespace {

TEST(TrendsAllocation, RecordingAndReducingAllocateNothingOnceGrown) {
    RegisterCache cache;
    cache.setRequests();
    Trends trends;
    trends.add(TemperatureEntry, "Temp", "°C", 1000);
    trends.add(PmaxEntry, "PMAX", "%", 1000);
    cache[TemperatureEntry].period = 3'000'000;
    cache[TemperatureEntry].callback = [&trends](const Response& r) {
        char text[8] = "";
        const int length = r.isEmpty() ? 0 : std::snprintf(text, sizeof text, "%u", r.words[0]);
        trends.record(TemperatureEntry, text, static_cast<std::size_t>(length));
    };
    std::vector<TrendColumn> columns(800);
    Response answer;
    answer.type = static_cast<std::uint8_t>(ResponseType::Value16);
    const std::uint64_t before = quarn::bench::allocations.load();
    // Three times round the ring: values, expiries (gaps), disconnects, and the reduction.
    for (std::int64_t s = 1; s < 3000; ++s) {
        trends.now = s * 1000;
        answer.words[0] = static_cast<std::uint16_t>(s % 50);
        const bool answered = s % 97 < 90;
        cache.tick(false, answered ? answer : Response{},
                   answered ? cache[TemperatureEntry].request : quarn::protocol::Request{},
                   s * 1'000'000);
        if (s % 500 == 0) {
            cache.invalidateAll();
        }
        if (s % 100 == 0) {
            reduceToColumns(trends.find(TemperatureEntry)->history, 0, s * 1000, columns);
        }
    }
    EXPECT_EQ(quarn::bench::allocations.load() - before, 0u);
    const ValueHistory& history = trends.find(TemperatureEntry)->history;
    EXPECT_EQ(history.size(), 1000u);
    std::size_t gaps = 0;
    for (std::size_t i = 0; i < history.size(); ++i) {
        gaps += history[i].isGap() ? 1 : 0;
    }
    EXPECT_GT(gaps, 0u); // the expiries and disconnects reached the history
}

// A scale that changes now and then and a pause of two months begin new runs of the history;
// once it went round its ring, they take no allocation either.
TEST(TrendsAllocation, ChangesOfScaleAndLongPausesAllocateNothingOnceGrown) {
    Trends trends;
    trends.add(DcVoltageEntry, "DC Voltage", "V", 1000);
    const auto feed = [&trends](std::int64_t from, std::int64_t to) {
        char text[24];
        for (std::int64_t i = from; i < to; ++i) {
            trends.now += i % 700 == 0 ? 60LL * 86'400'000 : 1000;
            // Hundredths, then whole numbers beyond what hundredths can hold, in turn.
            const int length = i / 150 % 2 == 0
                                   ? std::snprintf(text, sizeof text, "%.2f",
                                                   350.0 + static_cast<double>(i % 9) * 0.25)
                                   : std::snprintf(text, sizeof text, "%lld",
                                                   static_cast<long long>(4'000'000'000 + i));
            trends.record(DcVoltageEntry, text, static_cast<std::size_t>(length));
        }
    };
    feed(0, 1000); // once round the ring
    const std::uint64_t before = quarn::bench::allocations.load();
    feed(1000, 4000);
    EXPECT_EQ(quarn::bench::allocations.load() - before, 0u);
    const ValueHistory& history = trends.find(DcVoltageEntry)->history;
    EXPECT_EQ(history.size(), 1000u);
    EXPECT_GT(history.runCount(), 4u);       // more runs than reserved at the start: it grew
    EXPECT_EQ(history.back().value, 350.75); // 3999: hundredths, 350 + 3 x 0.25
}

// The live path as the program runs it: every entry answered through the cache into the live
// values, their numbers into the trends, and a CSV line built from their texts (written nowhere).
WriteResult writeNowhere(const std::string&, bool, std::string_view text) {
    return {text.empty() ? unknownWriteError : 0};
}

TEST(TrendsAllocation, LiveValuesTrendsAndCsvLinesAllocateNothingOnceGrown) {
    RegisterCache cache;
    cache.setRequests();
    Trends trends;
    for (const Quantity& q : quantity::rows) {
        if (q.trendName != nullptr) {
            trends.add(q.entry, q.trendName, "", 500);
        }
    }
    LiveValues live;
    live.attach(cache, &trends);
    std::uint64_t painted = 0;
    live.changed = [&painted](CacheIndex) { ++painted; };
    CsvLogger logger(writeNowhere);
    ASSERT_EQ(logger.start({"nowhere.csv", 3'000'000}), CsvStart::Started);
    const auto answerAll = [&](std::int64_t s) {
        for (const Quantity& q : quantity::rows) {
            Response answer;
            const bool wide = q.rule == TextRule::ScaledUnsigned32 || q.rule == TextRule::Uptime ||
                              q.rule == TextRule::Event1 || q.rule == TextRule::Event3;
            answer.type =
                static_cast<std::uint8_t>(wide ? ResponseType::Value32 : ResponseType::Value16);
            answer.words[0] = q.rule == TextRule::ScaleFactor
                                  ? static_cast<std::uint16_t>(0xFFFF)
                                  : static_cast<std::uint16_t>(s % 3 == 0 ? 0xFFFF : s % 500);
            answer.words[1] = static_cast<std::uint16_t>(s);
            const bool answered = s % 97 < 90;
            cache.tick(false, answered ? answer : Response{}, answered ? q.request : Request{},
                       s * 1'000'000);
        }
        logger.pass(s * 1'000'000, s * 1'000'000, live);
    };
    answerAll(1); // grows what grows once: the trend units, the line buffer
    answerAll(2);
    const std::uint64_t before = quarn::bench::allocations.load();
    for (std::int64_t s = 3; s < 1500; ++s) {
        trends.now = s * 1000;
        answerAll(s);
        if (s % 500 == 0) {
            cache.invalidateAll();
        }
    }
    EXPECT_EQ(quarn::bench::allocations.load() - before, 0u);
    EXPECT_GT(painted, 1000u);
    EXPECT_EQ(trends.find(AcPowerEntry)->history.size(), 500u);
    EXPECT_GT(logger.lastLineAt(), 1'000'000'000) << "lines were built";
}

// Weeks of unattended logging: a line every three seconds, an event of the link every hour and
// a new day file every midnight, all written through a writer that keeps nothing.
std::uint64_t linesSeen = 0;
std::uint64_t dayFilesSeen = 0;
WriteResult countWrites(const std::string& path, bool append, std::string_view) {
    linesSeen += append ? 1 : 0;
    dayFilesSeen += !append && !path.ends_with(".events.csv") ? 1 : 0;
    return {};
}

TEST(TrendsAllocation, DayFilesAndEventsAllocateNothingOnceGrown) {
    LiveValues live;
    CsvLogger logger(countWrites);
    constexpr std::int64_t second = 1'000'000;
    constexpr std::int64_t wallStart = 1797116400 * second; // 2026-12-12T23:00Z
    ASSERT_EQ(logger.start({"/logs/unattended.csv", 3 * second, wallStart, true}),
              CsvStart::Started);
    const auto runUntil = [&](std::int64_t from, std::int64_t to) {
        for (std::int64_t t = from; t < to; t += 3 * second + 1) {
            if (t / 3'600'000'000 != (t + 3 * second + 1) / 3'600'000'000) {
                logger.event(LinkEvent::LinkLost, "port gone", wallStart + t);
                logger.event(LinkEvent::Reconnecting, "/dev/serial/by-id/usb-FTDI-if00-port0",
                             wallStart + t);
                logger.event(LinkEvent::DeviceIdentified, "QBI-5000;Battery Inverter;SN 1;2.14",
                             wallStart + t);
            }
            logger.pass(1'000'000 * second + t, wallStart + t, live);
        }
    };
    constexpr std::int64_t day = 86400 * second;
    runUntil(0, day + 2 * 3600 * second); // grows what grows once: past the first midnight
    const std::uint64_t before = quarn::bench::allocations.load();
    const std::uint64_t daysBefore = dayFilesSeen;
    runUntil(day + 2 * 3600 * second, 8 * day + 2 * 3600 * second);
    EXPECT_EQ(quarn::bench::allocations.load() - before, 0u);
    EXPECT_EQ(dayFilesSeen - daysBefore, 7u) << "a new file every day";
    EXPECT_GT(linesSeen, 7u * 28000u);
    EXPECT_EQ(logger.linesNotWritten(), 0u);
}

// The PC time column: its text is put into the line's reserved room, as the events' times are.
TEST(TrendsAllocation, LinesWithThePcTimeColumnAllocateNothing) {
    LiveValues live;
    CsvLogger logger(countWrites);
    constexpr std::int64_t second = 1'000'000;
    CsvLogStart how{"/logs/pc-time.csv", 3 * second, 1797116400 * second};
    how.pcTime = true;
    ASSERT_EQ(logger.start(how), CsvStart::Started);
    logger.pass(1'000'000 * second, 1797116400 * second, live);
    const std::uint64_t before = quarn::bench::allocations.load();
    const std::uint64_t linesBefore = linesSeen;
    for (std::int64_t t = 1; t < 1000; ++t) {
        logger.pass(1'000'000 * second + t * (3 * second + 1),
                    1797116400 * second + t * (3 * second + 1), live);
    }
    EXPECT_EQ(quarn::bench::allocations.load() - before, 0u);
    EXPECT_EQ(linesSeen - linesBefore, 999u);
}

} // namespace
