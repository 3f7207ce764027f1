// The round trips over a network port and the allowance suggested from them: the percentile over
// the kept exchanges, the rounding and the limits of the suggestion, and which records count.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "polling/line_log.hpp"
#include "polling/round_trips.hpp"
#include "session/session.hpp"
#include "simulator/device.hpp"
#include "simulator/registry.hpp"
#include "simulator/simulated_uart.hpp"
#include "support/virtual_time.hpp"

using namespace quarn;
using polling::RoundTrip;
using polling::RoundTripFigures;
using polling::RoundTrips;
using polling::wireMicros;
using protocol::ExchangeOutcome;
using protocol::ExchangeRecord;
using test::VirtualTime;

namespace {

constexpr std::int64_t ms = 1000;

// A read of one register: 8 request bytes, 7 answer bytes.
constexpr std::int64_t readWire = 2604; // 15 bytes at 57600 baud, µs

// A group of `count` exchanges whose round trip lies `beyond` µs above their time on the wire.
struct Group {
    std::size_t count;
    std::int64_t beyond;
};

struct SuggestionCase {
    const char* name;
    std::vector<Group> groups; // added in this order
    std::int64_t percentileBeyondWire;
    std::int64_t suggested; // -1: none yet
};

TEST(RoundTripSuggestion, ThreeTimesThe99thPercentileBeyondTheWireRoundedUp) {
    const SuggestionCase cases[] = {
        {"nothing yet", {}, -1, -1},
        {"too few exchanges for a suggestion", {{49, 20 * ms}}, 20 * ms, -1},
        {"just enough exchanges", {{50, 20 * ms}}, 20 * ms, 100 * ms},
        // a local network: 3 × 2 ms is far below a step; the smallest suggestion is one step
        {"steady fast network", {{300, 2 * ms}}, 2 * ms, 50 * ms},
        // 3 × 50 ms = 150 ms exactly: no rounding up past a step boundary
        {"steady on a step", {{300, 50 * ms}}, 50 * ms, 150 * ms},
        {"steady VPN", {{300, 120 * ms}}, 120 * ms, 400 * ms},
        // 1000 kept: rank 990; 980 quick, 15 slower, 5 outliers (0.5 %) do not move the 99th
        {"jitter with few outliers",
         {{980, 30 * ms}, {15, 80 * ms}, {5, 2000 * ms}},
         80 * ms,
         250 * ms},
        // 2 % outliers: the 99th percentile is an outlier
        {"jitter with many outliers",
         {{970, 30 * ms}, {10, 80 * ms}, {20, 2000 * ms}},
         2000 * ms,
         6000 * ms},
        // never beyond the largest allowance the settings take
        {"outliers beyond what may be set",
         {{900, 30 * ms}, {100, 5000 * ms}},
         5000 * ms,
         10000 * ms},
        // the ring keeps the last 1000: the outliers of before are forgotten
        {"old outliers leave the ring", {{500, 2000 * ms}, {1000, 10 * ms}}, 10 * ms, 50 * ms},
        // fewer than 100: the 99th percentile is the longest
        {"one slow among few", {{59, 10 * ms}, {1, 300 * ms}}, 300 * ms, 900 * ms},
    };
    for (const SuggestionCase& c : cases) {
        SCOPED_TRACE(c.name);
        RoundTrips trips;
        std::size_t added = 0;
        for (const Group& g : c.groups) {
            for (std::size_t i = 0; i < g.count; ++i) {
                trips.add({readWire + g.beyond, readWire, false});
            }
            added += g.count;
        }
        const RoundTripFigures f = trips.figures();
        EXPECT_EQ(f.exchanges, added < RoundTrips::capacity ? added : RoundTrips::capacity);
        EXPECT_EQ(f.percentileBeyondWire, c.percentileBeyondWire);
        EXPECT_EQ(f.percentileRoundTrip,
                  c.percentileBeyondWire < 0 ? -1 : c.percentileBeyondWire + readWire);
        EXPECT_EQ(f.suggestedAllowance, c.suggested);
    }
}

TEST(RoundTripSuggestion, PercentileIsOverTheTimeBeyondTheWireNotTheRoundTrip) {
    // Long answers take longer on the line; that is the line's deadline's to cover, not the
    // network's.
    RoundTrips trips;
    for (int i = 0; i < 100; ++i) {
        const std::int64_t wire = i % 2 == 0 ? wireMicros(15) : wireMicros(8 + 51);
        trips.add({wire + 40 * ms, wire, false});
    }
    const RoundTripFigures f = trips.figures();
    EXPECT_EQ(f.percentileBeyondWire, 40 * ms);
    EXPECT_EQ(f.percentileRoundTrip, wireMicros(59) + 40 * ms);
    EXPECT_EQ(f.longestRoundTrip, wireMicros(59) + 40 * ms);
    EXPECT_EQ(f.lastWire, wireMicros(59));
    EXPECT_EQ(f.suggestedAllowance, 150 * ms);
}

TEST(RoundTripSuggestion, WireTimeIsTenBitsAByteAt57600Baud) {
    EXPECT_EQ(wireMicros(0), 0);
    EXPECT_EQ(wireMicros(1), 174); // 173.6 µs
    EXPECT_EQ(wireMicros(15), readWire);
    EXPECT_EQ(wireMicros(576), 100000);
}

ExchangeRecord exchange(ExchangeOutcome outcome, std::int64_t firstByte, std::uint16_t answerBytes,
                        std::int64_t lastAnswerByte) {
    ExchangeRecord r;
    r.outcome = outcome;
    r.requestLength = 8;
    r.firstByte = firstByte;
    r.lastRequestByte = firstByte + 1400;
    r.answerLength = answerBytes;
    r.lastAnswerByte = lastAnswerByte;
    return r;
}

ExchangeRecord dropped(ExchangeOutcome outcome, std::uint16_t bytes, std::int64_t firstByte,
                       std::int64_t lastByte) {
    ExchangeRecord r;
    r.outcome = outcome;
    r.answerLength = bytes;
    r.firstByte = firstByte;
    r.lastAnswerByte = lastByte;
    return r;
}

struct RecordCase {
    const char* name;
    std::vector<ExchangeRecord> records;
    std::vector<RoundTrip> counted; // in order
};

TEST(RoundTripRecords, AnswersCountLateAnswersWithTheirRealRoundTripFailuresNot) {
    const std::int64_t t = 5'000'000;
    const RecordCase cases[] = {
        {"an answer and an exception",
         {exchange(ExchangeOutcome::Answered, t, 7, t + 30 * ms),
          exchange(ExchangeOutcome::Exception, t + 100 * ms, 5, t + 125 * ms)},
         {{30 * ms, wireMicros(15), false}, {25 * ms, wireMicros(13), false}}},
        // the late answer's last byte counted from the missed request's first
        {"missed, then its late answer",
         {exchange(ExchangeOutcome::NoAnswer, t, 0, 0),
          dropped(ExchangeOutcome::LateAnswer, 7, t + 690 * ms, t + 700 * ms)},
         {{700 * ms, wireMicros(15), true}}},
        // an answer cut by the deadline: its first bytes in the exchange, the rest late
        {"answer gap, then the rest late",
         {exchange(ExchangeOutcome::AnswerGap, t, 3, t + 520 * ms),
          dropped(ExchangeOutcome::LateAnswer, 4, t + 600 * ms, t + 610 * ms)},
         {{610 * ms, wireMicros(15), true}}},
        {"missed and never answered",
         {exchange(ExchangeOutcome::NoAnswer, t, 0, 0),
          exchange(ExchangeOutcome::Answered, t + 900 * ms, 7, t + 930 * ms)},
         {{30 * ms, wireMicros(15), false}}},
        // a late answer after another exchange belongs to none that the log can name
        {"late bytes after another exchange",
         {exchange(ExchangeOutcome::NoAnswer, t, 0, 0),
          exchange(ExchangeOutcome::Answered, t + 900 * ms, 7, t + 930 * ms),
          dropped(ExchangeOutcome::LateAnswer, 7, t + 990 * ms, t + 995 * ms)},
         {{30 * ms, wireMicros(15), false}}},
        {"spoiled answers and stray bytes",
         {exchange(ExchangeOutcome::BadCrc, t, 7, t + 30 * ms),
          exchange(ExchangeOutcome::WrongAddress, t + 100 * ms, 1, t + 120 * ms),
          exchange(ExchangeOutcome::AnswerDoesNotFit, t + 200 * ms, 8, t + 230 * ms),
          dropped(ExchangeOutcome::StrayBytes, 4, t + 300 * ms, t + 301 * ms),
          exchange(ExchangeOutcome::PortFailure, t + 400 * ms, 0, 0)},
         {}},
        // stray bytes are not the missed answer
        {"stray bytes after a miss",
         {exchange(ExchangeOutcome::NoAnswer, t, 0, 0),
          dropped(ExchangeOutcome::StrayBytes, 7, t + 900 * ms, t + 901 * ms),
          dropped(ExchangeOutcome::LateAnswer, 7, t + 950 * ms, t + 951 * ms)},
         {}},
    };
    for (const RecordCase& c : cases) {
        SCOPED_TRACE(c.name);
        RoundTrips fed;
        for (const ExchangeRecord& r : c.records) {
            fed.recorded(r);
        }
        RoundTrips expected;
        for (const RoundTrip& trip : c.counted) {
            expected.add(trip);
        }
        const RoundTripFigures got = fed.figures();
        const RoundTripFigures want = expected.figures();
        EXPECT_EQ(got.exchanges, c.counted.size());
        EXPECT_EQ(got.late, want.late);
        EXPECT_EQ(got.lastRoundTrip, want.lastRoundTrip);
        EXPECT_EQ(got.lastWire, want.lastWire);
        EXPECT_EQ(got.longestRoundTrip, want.longestRoundTrip);
        EXPECT_EQ(got.percentileBeyondWire, want.percentileBeyondWire);
    }
}

TEST(RoundTripRecords, LineLogKeepsThemFromConnectAndClearsThemWithTheCounters) {
    polling::LineLog log;
    for (int i = 0; i < 60; ++i) {
        log.recorded(exchange(ExchangeOutcome::Answered, i * 100 * ms, 7, i * 100 * ms + 20 * ms));
    }
    EXPECT_EQ(log.roundTrips.figures().exchanges, 60U);
    EXPECT_EQ(log.roundTrips.figures().suggestedAllowance, 100 * ms);
    log.startCounters();
    EXPECT_EQ(log.roundTrips.figures().exchanges, 0U);
    EXPECT_EQ(log.roundTrips.figures().suggestedAllowance, -1);
    EXPECT_EQ(log.size(), 60U); // the rows stay
    log.recorded(exchange(ExchangeOutcome::Answered, 0, 7, 20 * ms));
    log.clear();
    EXPECT_EQ(log.roundTrips.figures().exchanges, 0U);
}

// The simulated device on a port that says it reaches the device over a network, as the
// program's port does for a tcp:// name; the bytes and their timing are the simulated line's.
class NetworkUart : public simulator::SimulatedUart<VirtualTime> {
public:
    using Line = simulator::SimulatedUart<VirtualTime>;
    NetworkUart() = default;
    explicit NetworkUart(Line&& line) : Line(std::move(line)) {}
    static NetworkUart open(std::string_view name, std::uint8_t baud, std::uint8_t parity,
                            std::uint8_t dataBits, std::uint8_t stopBits) {
        return NetworkUart(Line::open(name, baud, parity, dataBits, stopBits));
    }
    bool isNetwork() const { return true; }
};

// Every answer `delay` late, through a session, for `micros` of virtual time.
polling::LineLog& runSession(polling::Session& session, simulator::Device& device,
                             std::int64_t delay, std::int64_t micros) {
    session.registerCache.setRequests();
    for (polling::CacheEntry& entry : session.registerCache.entries) {
        entry.period = 4'000'000; // asked again each second
    }
    if (!session.connect("SIM1", "01", false)) {
        ADD_FAILURE() << "no connect";
        return session.lineLog;
    }
    if (delay > 0) {
        device.setFault({.fault = simulator::Fault::Delay, .delayMicros = delay});
    }
    for (std::int64_t t = 0; t < micros; t += 100) {
        session.pass(VirtualTime::micros, VirtualTime::micros, [](const polling::Pass&) {});
        VirtualTime::advance(100);
    }
    return session.lineLog;
}

TEST(RoundTripSession, ANetworkPortTakesItsAllowanceAndSuggestsOneFromTheAnswersDelay) {
    simulator::Device device({}, VirtualTime::micros);
    simulator::Attachment attachment("SIM1", device);
    polling::Session session{platform::portsOf<NetworkUart>(), 1};
    std::array<polling::Client*, 1> clients{&session.registerCache};
    session.attach(clients);
    // Every answer 150 ms later than the device's own: late on the line, in time with the
    // allowance of 500 ms.
    const polling::LineLog& log = runSession(session, device, 150 * ms, 20'000'000);
    EXPECT_TRUE(log.overNetwork);
    EXPECT_EQ(log.networkAllowance, protocol::defaultNetworkAllowance);
    EXPECT_EQ(log.counters.count(ExchangeOutcome::NoAnswer), 0U);
    const RoundTripFigures f = log.roundTrips.figures();
    EXPECT_GE(f.exchanges, RoundTrips::fewestForSuggestion);
    EXPECT_EQ(f.exchanges,
              log.counters.answered() + log.counters.count(ExchangeOutcome::Exception));
    EXPECT_EQ(f.late, 0U);
    // The round trip: the request on the wire, the delay, the answer on the wire.
    EXPECT_GT(f.percentileBeyondWire, 150 * ms);
    EXPECT_LT(f.percentileBeyondWire, 160 * ms);
    EXPECT_GT(f.lastRoundTrip, f.lastWire + 150 * ms);
    EXPECT_EQ(f.suggestedAllowance, 500 * ms); // 3 × 150 and a little, rounded up
    // Taken: it holds for the link at once.
    session.takeNetworkAllowance(f.suggestedAllowance);
    EXPECT_EQ(session.scheduler.link.answerAllowance, 500 * ms);
    EXPECT_EQ(session.lineLog.networkAllowance, 500 * ms);
}

TEST(RoundTripSession, ASerialPortIsNoNetworkAndItsLateAnswersCountLate) {
    simulator::Device device({}, VirtualTime::micros);
    simulator::Attachment attachment("SIM1", device);
    polling::Session session{platform::portsOf<simulator::SimulatedUart<VirtualTime>>(), 1};
    std::array<polling::Client*, 1> clients{&session.registerCache};
    session.attach(clients);
    // 150 ms is past the line's deadline: every answer is missed and dropped as late.
    const polling::LineLog& log = runSession(session, device, 150 * ms, 20'000'000);
    EXPECT_FALSE(log.overNetwork);
    EXPECT_EQ(log.networkAllowance, 0);
    EXPECT_EQ(log.counters.answered(), 0U);
    const RoundTripFigures f = log.roundTrips.figures();
    EXPECT_GT(f.exchanges, 0U);
    EXPECT_EQ(f.late, f.exchanges);
    EXPECT_EQ(f.late, log.counters.count(ExchangeOutcome::LateAnswer));
    EXPECT_GT(f.percentileBeyondWire, 150 * ms);
    EXPECT_LT(f.percentileBeyondWire, 160 * ms);
    // An allowance taken is for the next network Connect; the line keeps its own deadline.
    session.takeNetworkAllowance(200 * ms);
    EXPECT_EQ(session.networkAllowance, 200 * ms);
    EXPECT_EQ(session.scheduler.link.answerAllowance, 0);
}

} // namespace
