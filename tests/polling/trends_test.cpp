/*
 * Tests the trend store: Trends turns the texts recorded under a key into points of that
 * quantity's ValueHistory, using parseNumber to decide what counts as a number, and a blank text
 * becomes a gap. The register cache feeds Trends through each entry's callback, with an empty
 * response standing for a lost value. ValueHistory keeps a bounded, time-ordered run of points and
 * answers valueAt lookups, and reduceToColumns folds a time span into per-column min/max with gap
 * and join marks. The helpers print points and columns as short strings, so each expectation reads
 * as a single line.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "polling/register_cache.hpp"
#include "polling/trends.hpp"

using namespace quarn::polling;
using quarn::protocol::Response;
using quarn::protocol::ResponseType;

namespace {

// Only the type and the first word are set, which is all the callbacks below read.
Response value16(std::uint16_t v) {
    Response r;
    r.type = static_cast<std::uint8_t>(ResponseType::Value16);
    r.words[0] = v;
    return r;
}

// Trends stamps each recorded point with its current now, so the time has to be set before record;
// key 1 matches the quantity that the plain tests add.
void record(Trends& trends, std::int64_t now, const std::string& text, std::uint8_t key = 1) {
    trends.now = now;
    trends.record(key, text.data(), text.size());
}

// The points as text, "t=v" or "t=gap", oldest first.
std::string points(const ValueHistory& history) {
    std::string out;
    for (std::size_t i = 0; i < history.size(); ++i) {
        const TrendPoint& p = history[i];
        // Values are cut to int for printing, so 351.2 prints as 351 and the exact value has to be
        // checked on its own.
        out += (out.empty() ? "" : " ") + std::to_string(p.time) + "=" +
               (p.isGap() ? std::string("gap") : std::to_string(static_cast<int>(p.value)));
    }
    return out;
}

// Traced: "----" at 2000 is a gap, the blanks at 3000 and 4000 add nothing after a gap, -12 comes
// in at 5000, the duration text and key 9 are ignored, and the blank at 8000 closes with a gap,
// which makes four points.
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

// The blank at 1000 comes before any value, so no gap is stored.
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
    // Each entry expires 4,000,000 µs after its last answer; the callback hands an empty response
    // to Trends as an empty text, which is recorded as a gap.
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
    // Passing the entry's own request as the answered one lets the cache match the answer to that
    // entry; Trends time is in ms, so 1,000,000 µs becomes 1000.
    void answer(CacheIndex entry, std::uint16_t v, std::int64_t now) {
        trends.now = now / 1000;
        cache.tick(false, value16(v), cache[entry].request, now);
    }
    // An empty response with an empty request is a pass without an answer, so the cache can only
    // note expiry.
    void tick(std::int64_t now) {
        trends.now = now / 1000;
        cache.tick(false, Response{}, {}, now);
    }
    RegisterCache cache;
    Trends trends;
};

// The last answer is at 2,000,000 µs with a period of 4,000,000; the tick at 6,000,000 still holds
// the value and the one at 6,500,000 drops it, giving the single gap at 6500 ms.
TEST_F(CacheFeedsTrends, AnExpiredValueIsAGapNotARepeatedValue) {
    answer(TemperatureEntry, 40, 1'000'000);
    answer(TemperatureEntry, 41, 2'000'000);
    for (std::int64_t t = 3'000'000; t < 20'000'000; t += 500'000) {
        tick(t); // no answer: the value expires once, after its period
    }
    answer(TemperatureEntry, 42, 20'000'000);
    EXPECT_EQ(points(trends.find(TemperatureEntry)->history), "1000=40 2000=41 6500=gap 20000=42");
}

// The first invalidateAll at 1500 gaps both quantities; the second finds nothing held, and only
// PMAX gets a new value at 3000.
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

// Points come one per second, 1000 more than fit, so the oldest 1000 (values 0 to 999) are dropped
// and value 1000 becomes the first.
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
    // 500 ms after the point for second 5000, the latest point at or before that time still holds
    // 5000.
    ASSERT_TRUE(history.valueAt(start + 5000 * 1000 + 500, v));
    EXPECT_EQ(v, 5000.0);
    EXPECT_FALSE(history.valueAt(start, v)); // dropped
}

// Times that run backwards are raised to the newest time held, so 4000 and 3000 are both stored as
// 5000.
TEST(ValueHistory, AClockStepBackKeepsTheOrder) {
    ValueHistory history(8);
    history.append(5000, 1);
    history.append(4000, 2); // the wall clock was set back
    history.appendGap(3000);
    EXPECT_EQ(points(history), "5000=1 5000=2 5000=gap");
}

// valueAt takes the latest point at or before the time asked for: there is none before 1000, 4000
// falls in the gap from 3000, and 9000 is after 5000, so it gives 5.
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

// Accepted: an optional sign, a leading space, digits and at most one decimal point with a digit;
// exponents, nan, inf, hex, trailing text, a lone point and empty text are rejected.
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
    // One slot more than the curve needs, so no point is dropped; a NaN value, as the table's gap
    // entries use, is stored as a gap.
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

// With 0 to 100 over 4 columns, each column covers 25 units, so t=37 falls in column 1, which
// reads 10/90; zoomed to 36 to 39, the first column is joined to the point at 35, which lies
// before the span.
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

// Whatever the width, the column holding second 50,000 has to report 1000 as its max, while every
// other value is between 0 and 6.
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
