#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "inverter/decimal.hpp"
#include "polling/register_cache.hpp"
#include "trends/trends.hpp"

using namespace quarn::polling;
using quarn::protocol::Response;
using quarn::protocol::ResponseType;

namespace {

Response value16(std::uint16_t v) {
    Response r;
    r.type = static_cast<std::uint8_t>(ResponseType::Value16);
    r.words[0] = v;
    return r;
}

void record(Trends& trends, std::int64_t now, const std::string& text, std::uint8_t key = 1) {
    trends.now = now;
    trends.record(key, text.data(), text.size());
}

// The points as text, "t=v" or "t=gap", oldest first.
std::string points(const ValueHistory& history) {
    std::string out;
    for (std::size_t i = 0; i < history.size(); ++i) {
        const TrendPoint& p = history[i];
        out += (out.empty() ? "" : " ") + std::to_string(p.time) + "=" +
               (p.isGap() ? std::string("gap") : std::to_string(static_cast<int>(p.value)));
    }
    return out;
}

TEST(Trends, NumbersAreAppendedBlanksAreOneGapOtherTextsIgnored) {
    Trends trends;
    trends.add(1, "DC Voltage", "V", 16);
    record(trends, 1000, "351.2");
    record(trends, 2000, "----"); // the device holds no value
    record(trends, 3000, "");     // nothing more after a gap
    record(trends, 4000, "");
    record(trends, 5000, "-12");
    record(trends, 6000, "05h:03m:09s"); // not a number: ignored
    record(trends, 7000, "12", 9);       // no such quantity
    record(trends, 8000, "");
    const ValueHistory& h = trends.quantities[0].history;
    ASSERT_EQ(h.size(), 4u);
    EXPECT_DOUBLE_EQ(h[0].value, 351.2);
    EXPECT_EQ(points(h), "1000=351 2000=gap 5000=-12 8000=gap");
}

TEST(Trends, NoGapBeforeTheFirstValueAndTheSameValueIsStoredOncePerReading) {
    Trends trends;
    trends.add(1, "T", "", 16);
    record(trends, 1000, "");
    record(trends, 2000, "5");
    record(trends, 3000, "5"); // a new reading of the same value is a point of its own
    EXPECT_EQ(points(trends.quantities[0].history), "2000=5 3000=5");
}

// The register cache tells a lost value to the same callback as a new one: expiry, and the
// dropping of every value on Disconnect or a lost link, each leave exactly one gap.
class CacheFeedsTrends : public ::testing::Test {
protected:
    void SetUp() override {
        cache.setRequests();
        trends.add(TemperatureEntry, "Temp", "°C", 64);
        trends.add(PmaxEntry, "PMAX", "%", 64);
        for (CacheIndex entry : {TemperatureEntry, PmaxEntry}) {
            cache[entry].period = 4'000'000;
            cache[entry].callback = [this, entry](const Response& r) {
                const std::string text = r.isEmpty() ? "" : std::to_string(r.words[0]);
                trends.record(entry, text.data(), text.size());
            };
        }
    }
    void answer(CacheIndex entry, std::uint16_t v, std::int64_t now) {
        trends.now = now / 1000;
        cache.tick(false, value16(v), cache[entry].request, now);
    }
    void tick(std::int64_t now) {
        trends.now = now / 1000;
        cache.tick(false, Response{}, {}, now);
    }
    RegisterCache cache;
    Trends trends;
};

TEST_F(CacheFeedsTrends, AnExpiredValueIsAGapNotARepeatedValue) {
    answer(TemperatureEntry, 40, 1'000'000);
    answer(TemperatureEntry, 41, 2'000'000);
    for (std::int64_t t = 3'000'000; t < 20'000'000; t += 500'000) {
        tick(t); // no answer: the value expires once, after its period
    }
    answer(TemperatureEntry, 42, 20'000'000);
    EXPECT_EQ(points(trends.find(TemperatureEntry)->history), "1000=40 2000=41 6500=gap 20000=42");
}

TEST_F(CacheFeedsTrends, DisconnectOrALostLinkIsAGapInEveryQuantityHeld) {
    answer(TemperatureEntry, 40, 1'000'000);
    answer(PmaxEntry, 100, 1'100'000);
    trends.now = 1500;
    cache.invalidateAll(); // what the window does when the link leaves normal operation
    trends.now = 1600;
    cache.invalidateAll(); // nothing held any more: no second gap
    answer(PmaxEntry, 90, 3'000'000);
    EXPECT_EQ(points(trends.find(TemperatureEntry)->history), "1000=40 1500=gap");
    EXPECT_EQ(points(trends.find(PmaxEntry)->history), "1100=100 1500=gap 3000=90");
}

TEST(ValueHistory, KeepsTheNewestDayAtOneValueASecondDroppingTheOldestFirst) {
    ValueHistory history; // the default room: 24 hours at the fastest refresh interval
    ASSERT_GE(history.capacity(), 86'400u);
    const std::int64_t start = 1'700'000'000'000;
    const std::size_t total = history.capacity() + 1000;
    for (std::size_t s = 0; s < total; ++s) {
        history.append(start + static_cast<std::int64_t>(s) * 1000, static_cast<double>(s));
    }
    EXPECT_EQ(history.size(), history.capacity());
    EXPECT_EQ(history[0].value, 1000.0); // the 1000 oldest made room
    EXPECT_EQ(history.back().value, static_cast<double>(total - 1));
    EXPECT_GE(history.back().time - history[0].time, 24 * 3600 * 1000 - 1000);
    for (std::size_t i = 1; i < history.size(); ++i) {
        ASSERT_LT(history[i - 1].time, history[i].time) << i;
    }
    double v = 0;
    ASSERT_TRUE(history.valueAt(start + 5000 * 1000 + 500, v));
    EXPECT_EQ(v, 5000.0);
    EXPECT_FALSE(history.valueAt(start, v)); // dropped
}

TEST(ValueHistory, AClockStepBackKeepsTheOrder) {
    ValueHistory history(8);
    history.append(5000, 1);
    history.append(4000, 2); // the wall clock was set back
    history.appendGap(3000);
    EXPECT_EQ(points(history), "5000=1 5000=2 5000=gap");
}

TEST(ValueHistory, ValueAtIsBlankInAGapAndBeforeTheFirstPoint) {
    ValueHistory history(8);
    history.append(1000, 1);
    history.append(2000, 2);
    history.appendGap(3000);
    history.append(5000, 5);
    double v = 0;
    EXPECT_FALSE(history.valueAt(999, v));
    EXPECT_TRUE(history.valueAt(2999, v));
    EXPECT_EQ(v, 2.0);
    EXPECT_FALSE(history.valueAt(4000, v));
    EXPECT_TRUE(history.valueAt(9000, v));
    EXPECT_EQ(v, 5.0);
}

// Bit for bit: a value that comes back as a neighbouring double would print one digit off.
bool sameDouble(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Every value a read-out shows is the raw word of its register times a power of ten; the history
// gives each back as the same double, whatever the scale and however the scales follow each
// other in one history.
TEST(ValueHistory, EveryReadoutValueComesBackAsTheSameDouble) {
    struct Case {
        const char* what;
        std::uint64_t raw;
        bool signed16; // the word read as two's complement
    };
    const Case cases[] = {
        {"zero", 0, false},
        {"one", 1, false},
        {"a round value", 2300, false},
        {"largest signed 16-bit", 32767, true},
        {"most negative 16-bit", 0x8000, true},
        {"minus one", 0xFFFF, true},
        {"largest unsigned 16-bit below not-available", 65534, false},
        {"nine digits", 123456789, false},
        {"beyond signed 32-bit", 3'000'000'001, false},
        {"largest unsigned 32-bit below not-available", 0xFFFFFFFE, false},
    };
    ValueHistory mixed(4000); // all of them in one history, the scale changing between them
    std::vector<double> expected;
    std::int64_t t = 0;
    for (const Case& c : cases) {
        ValueHistory history(64);
        std::vector<double> values;
        for (std::int16_t exponent = -10; exponent <= 10; ++exponent) {
            const Decimal d =
                c.signed16 ? Decimal::fromSigned16(static_cast<std::uint16_t>(c.raw), exponent)
                           : Decimal::fromUnsigned(c.raw, exponent);
            const double value = toDouble(d);
            double parsed = 0;
            const std::string text = toString(d);
            ASSERT_TRUE(parseNumber(text.data(), text.size(), parsed)) << text;
            ASSERT_TRUE(sameDouble(parsed, value)) << text; // the log's way gives the same
            values.push_back(value);
            history.append(++t, value);
            mixed.append(t, value);
            expected.push_back(value);
            // A lost value between two scales: the gap stays a gap in any run.
            mixed.appendGap(t);
            expected.push_back(gapValue);
        }
        ASSERT_EQ(history.size(), values.size()) << c.what;
        for (std::size_t i = 0; i < values.size(); ++i) {
            EXPECT_TRUE(sameDouble(history[i].value, values[i]))
                << c.what << " x 10^" << static_cast<int>(i) - 10 << ": " << history[i].value
                << " for " << values[i];
        }
    }
    ASSERT_EQ(mixed.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if (std::isnan(expected[i])) {
            EXPECT_TRUE(mixed[i].isGap()) << i;
        } else {
            EXPECT_TRUE(sameDouble(mixed[i].value, expected[i])) << i << ": " << mixed[i].value;
        }
    }
}

// The texts a log holds for one quantity, with more and fewer decimals in turn: one run holds
// them all once the most decimals were seen, and each comes back as its text reads.
TEST(ValueHistory, TextsWithFewerDecimalsStayInTheRunOfTheMost) {
    const char* texts[] = {"350", "350.1", "24", "-0.5", "1234.5", "0", "99999.9", "7.25", "8"};
    ValueHistory history(64);
    for (int round = 0; round < 3; ++round) {
        for (const char* text : texts) {
            double value = 0;
            ASSERT_TRUE(parseNumber(text, std::strlen(text), value));
            history.append(static_cast<std::int64_t>(history.size()) * 1000, value);
        }
    }
    for (std::size_t i = 0; i < history.size(); ++i) {
        const char* text = texts[i % std::size(texts)];
        double value = 0;
        parseNumber(text, std::strlen(text), value);
        EXPECT_TRUE(sameDouble(history[i].value, value)) << text << " at " << i;
    }
    // 350, then one decimal, then two: three runs, and none after the first round.
    EXPECT_EQ(history.runCount(), 3u);
}

// A double that no decimal of nine digits holds (never a read-out's) is kept to nine significant
// digits rather than refused or garbled.
TEST(ValueHistory, ANonDecimalValueIsKeptToNineDigits) {
    const double values[] = {1.0 / 3.0, -2.0 / 3.0 * 1e-7, 6.02214076e23, 1e-30};
    ValueHistory history(8);
    for (double v : values) {
        history.append(1000, v);
    }
    for (std::size_t i = 0; i < std::size(values); ++i) {
        if (std::fabs(values[i]) < 1e-22) {
            EXPECT_NEAR(history[i].value, values[i], 1e-22) << i;
        } else {
            EXPECT_NEAR(history[i].value, values[i], std::fabs(values[i]) * 1e-8) << i;
        }
    }
}

// Points far apart in time (a session left connected for months, a log of a year at one line an
// hour): each keeps its exact time across runs, and the searches find it.
TEST(ValueHistory, TimesFarApartKeepTheirMillisecond) {
    constexpr std::int64_t day = 86'400'000;
    const std::int64_t times[] = {1'700'000'000'123,
                                  1'700'000'000'124,
                                  1'700'000'000'124 + 49 * day,
                                  1'700'000'000'124 + 50 * day,
                                  1'700'000'000'124 + 50 * day + 1,
                                  1'700'000'000'124 + 400 * day,
                                  1'700'000'000'124 + 400 * day + 4'294'967'295,
                                  1'700'000'000'124 + 400 * day + 4'294'967'296};
    ValueHistory history(16);
    for (std::size_t i = 0; i < std::size(times); ++i) {
        history.append(times[i], static_cast<double>(i));
    }
    ASSERT_EQ(history.size(), std::size(times));
    for (std::size_t i = 0; i < std::size(times); ++i) {
        EXPECT_EQ(history[i].time, times[i]) << i;
        EXPECT_EQ(history[i].value, static_cast<double>(i)) << i;
        EXPECT_EQ(history.lowerBound(times[i]), i) << i;
        double v = -1;
        ASSERT_TRUE(history.valueAt(times[i], v)) << i;
        EXPECT_EQ(v, static_cast<double>(i)) << i;
    }
    EXPECT_EQ(history.lowerBound(times[5] - 1), 5u);
    EXPECT_GT(history.runCount(), 1u);
}

// The ring against a plain list of points: values at changing scales, gaps, clock steps back and
// pauses of months, round the ring many times. Every point, search and the runs held agree.
TEST(ValueHistory, ARingOfRunsAgreesWithAPlainListOfPoints) {
    constexpr std::size_t room = 37;
    ValueHistory history(room);
    std::deque<TrendPoint> model;
    std::uint32_t seed = 12345;
    const auto next = [&seed](std::uint32_t below) {
        seed = seed * 1'103'515'245u + 12'345u;
        return (seed >> 8) % below;
    };
    std::int64_t t = 1'000;
    std::size_t mostRuns = 0;
    for (int step = 0; step < 5000; ++step) {
        const std::uint32_t kind = next(100);
        t += kind < 3 ? 60LL * 86'400'000 : static_cast<std::int64_t>(next(2000));
        const std::int64_t at = kind < 6 ? t - 5000 : t; // sometimes a step back
        if (kind < 15) {
            history.appendGap(at);
            if (!model.empty() && !model.back().isGap()) {
                model.push_back({std::max(at, model.back().time), gapValue});
            }
        } else {
            // A scale that changes now and then: whole numbers, tenths, thousandths, millions.
            const int scales[] = {0, -1, -3, 6};
            const int scale = scales[((step / 400) % 4 + (kind < 20 ? 1 : 0)) % 4];
            const double value = toDouble(Decimal::fromSigned16(
                static_cast<std::uint16_t>(next(65536)), static_cast<std::int16_t>(scale)));
            history.append(at, value);
            model.push_back({model.empty() ? at : std::max(at, model.back().time), value});
        }
        if (model.size() > room) {
            model.pop_front();
        }
        mostRuns = std::max(mostRuns, history.runCount());
        ASSERT_EQ(history.size(), model.size()) << step;
        if (step % 50 == 0 || step > 4900) {
            for (std::size_t i = 0; i < model.size(); ++i) {
                ASSERT_EQ(history[i].time, model[i].time) << step << " " << i;
                ASSERT_EQ(history[i].isGap(), model[i].isGap()) << step << " " << i;
                if (!model[i].isGap()) {
                    ASSERT_TRUE(sameDouble(history[i].value, model[i].value)) << step << " " << i;
                }
                const auto lower = std::lower_bound(
                    model.begin(), model.end(), model[i].time,
                    [](const TrendPoint& p, std::int64_t x) { return p.time < x; });
                ASSERT_EQ(history.lowerBound(model[i].time),
                          static_cast<std::size_t>(lower - model.begin()))
                    << step << " " << i;
            }
            std::size_t visited = 0;
            history.visitFrom(3, [&](const TrendPoint& p) {
                EXPECT_EQ(p.time, model[3 + visited].time) << step;
                ++visited;
                return true;
            });
            EXPECT_EQ(visited, model.size() > 3 ? model.size() - 3 : 0) << step;
        }
    }
    // Runs that lie wholly before the oldest point are let go: never more than the points.
    EXPECT_LE(mostRuns, room);
    EXPECT_GT(mostRuns, 1u);
}

// A day at one value a second takes 8 bytes a point; told the decimals its texts show, the
// history holds 230.0 and 230.1 in one run from the start.
TEST(ValueHistory, ADayOfValuesTakesEightBytesAPoint) {
    for (int decimals : {0, 1}) {
        ValueHistory history;
        for (std::int64_t s = 0; s < 86'400; ++s) {
            history.append(1'700'000'000'000 + s * 1000, static_cast<double>(2300 + s % 100) / 10.0,
                           decimals);
        }
        EXPECT_LE(history.bytesHeld(), 86'400u * 8 + 256) << decimals;
        EXPECT_EQ(history.runCount(), decimals == 1 ? 1u : 2u);
    }
}

TEST(ParseNumber, TakesPlainDecimalsOnly) {
    struct Case {
        const char* text;
        bool ok;
        double value;
    };
    const Case cases[] = {
        {"351.2", true, 351.2}, {"-0.95", true, -0.95},
        {" 3", true, 3.0},      {"1234567", true, 1234567},
        {"+5", true, 5.0},      {"----", false, 0},
        {"", false, 0},         {"1e3", false, 0},
        {"nan", false, 0},      {"inf", false, 0},
        {"1.2.3", false, 0},    {"5-", false, 0},
        {".", false, 0},        {"12 V", false, 0},
        {"0x10", false, 0},
    };
    for (const Case& c : cases) {
        double v = -99;
        const std::string text = c.text;
        EXPECT_EQ(parseNumber(text.data(), text.size(), v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_DOUBLE_EQ(v, c.value) << c.text;
        }
    }
}

// A curve of points "t:v" and "t:-" (gap) reduced to columns, drawn as text: per column
// "min/max", '+' before it when joined to the previous value, '|' for a gap in it, '.' empty.
std::string reduce(const std::vector<std::pair<std::int64_t, double>>& curve, std::int64_t from,
                   std::int64_t to, std::size_t width) {
    ValueHistory history(curve.size() + 1);
    for (const auto& [t, v] : curve) {
        if (std::isnan(v)) {
            history.appendGap(t);
        } else {
            history.append(t, v);
        }
    }
    std::vector<TrendColumn> columns(width);
    reduceToColumns(history, from, to, columns);
    std::string out;
    for (const TrendColumn& c : columns) {
        out += " ";
        if (c.hasGap) {
            out += "|";
        }
        if (!c.hasValue) {
            out += ".";
            continue;
        }
        out += (c.joinedToPrevious ? "+" : "") + std::to_string(static_cast<int>(c.min)) + "/" +
               std::to_string(static_cast<int>(c.max));
    }
    return out;
}

TEST(ReduceToColumns, Table) {
    const double gap = gapValue;
    // A flat curve with one spike at t=37.
    std::vector<std::pair<std::int64_t, double>> spike;
    for (std::int64_t t = 0; t < 100; ++t) {
        spike.push_back({t, t == 37 ? 90.0 : 10.0});
    }
    struct Case {
        const char* what;
        std::vector<std::pair<std::int64_t, double>> curve;
        std::int64_t from, to;
        std::size_t width;
        const char* expected;
    };
    const Case cases[] = {
        {"one point per column", {{0, 1}, {10, 2}, {20, 3}}, 0, 30, 3, " 1/1 +2/2 +3/3"},
        {"spike, 4 columns", spike, 0, 100, 4, " 10/10 +10/90 +10/10 +10/10"},
        {"spike, 2 columns", spike, 0, 100, 2, " 10/90 +10/10"},
        {"spike, 1 column", spike, 0, 100, 1, " 10/90"},
        {"spike, zoomed in", spike, 36, 39, 3, " +10/10 +90/90 +10/10"},
        {"gap between columns stays", {{0, 1}, {10, gap}, {20, 3}}, 0, 30, 3, " 1/1 |. 3/3"},
        {"gap inside a column is marked",
         {{0, 1}, {1, gap}, {2, 5}, {10, 6}},
         0,
         20,
         2,
         " |1/5 +6/6"},
        {"gap before the span", {{0, 1}, {5, gap}, {20, 3}}, 10, 30, 2, " . 3/3"},
        {"curve runs into the span", {{0, 1}, {20, 3}}, 10, 30, 2, " . +3/3"},
        {"empty columns between far points", {{0, 1}, {39, 4}}, 0, 40, 4, " 1/1 . . +4/4"},
        {"points after the span left out", {{0, 1}, {50, 9}}, 0, 40, 2, " 1/1 ."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(reduce(c.curve, c.from, c.to, c.width), c.expected) << c.what;
    }
}

TEST(ReduceToColumns, ASpikeSurvivesEveryZoom) {
    ValueHistory history(dayOfSeconds);
    for (std::int64_t s = 0; s < 86'400; ++s) {
        history.append(s * 1000, s == 50'000 ? 1000.0 : static_cast<double>(s % 7));
    }
    for (std::size_t width : {1u, 7u, 333u, 1000u, 1920u, 86'400u}) {
        std::vector<TrendColumn> columns(width);
        reduceToColumns(history, 0, 86'400'000, columns);
        double highest = 0;
        for (const TrendColumn& c : columns) {
            highest = c.hasValue ? std::max(highest, c.max) : highest;
        }
        EXPECT_EQ(highest, 1000.0) << width;
    }
}

} // namespace
