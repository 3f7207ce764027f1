// The trend strip's scale that the trend window and the report's pictures share.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "trends/plot_scale.hpp"

using namespace quarn::polling;

namespace {

// Builds a column with values from min to max, its first value min and its last max, so a join
// into a later column leaves from max. joined marks it as continuing the curve of the previous
// column that has a value.
TrendColumn valueColumn(double min, double max, bool joined = false) {
    TrendColumn c;
    c.min = min;
    c.max = max;
    c.first = min;
    c.last = max;
    c.hasValue = true;
    c.joinedToPrevious = joined;
    return c;
}

} // namespace

TEST(PlotScale, ValuesGetAMarginAndAFlatCurveIsCentred) {
    TrendColumn gapOnly;
    gapOnly.hasGap = true;
    struct Case {
        const char* name;
        std::vector<TrendColumn> columns;
        bool any;
        double smallest, largest, low, high;
    };
    // Margins traced: 0..100 spans 100, so 8 each way gives -8..108. Flat 230 gets 5 %, which is
    // 11.5. Flat 0.2 would get 0.01 and takes the floor of 1 instead. -40..-30 spans 10, so it
    // gets 0.8 each way. Empty and gap-only columns add nothing, and with no value at all the
    // scale is -1..1.
    const Case cases[] = {
        {"no value", {TrendColumn{}, gapOnly}, false, 0, 0, -1, 1},
        {"a range: 8 % above and below",
         {valueColumn(20, 50), gapOnly, valueColumn(0, 100)},
         true,
         0,
         100,
         -8,
         108},
        {"flat: 5 % of the value each way", {valueColumn(230, 230)}, true, 230, 230, 218.5, 241.5},
        {"flat near zero: at least 1 each way", {valueColumn(0.2, 0.2)}, true, 0.2, 0.2, -0.8, 1.2},
        {"negative", {valueColumn(-40, -30)}, true, -40, -30, -40.8, -29.2},
    };
    for (const Case& c : cases) {
        const ValueScale scale = valueScale(c.columns);
        EXPECT_EQ(scale.any, c.any) << c.name;
        EXPECT_DOUBLE_EQ(scale.smallest, c.smallest) << c.name;
        EXPECT_DOUBLE_EQ(scale.largest, c.largest) << c.name;
        EXPECT_DOUBLE_EQ(scale.low, c.low) << c.name;
        EXPECT_DOUBLE_EQ(scale.high, c.high) << c.name;
    }
    ValueScale scale;
    scale.low = 0;
    scale.high = 100;
    EXPECT_EQ(scale.y(100, 10, 50), 10); // the high end on the top row
    EXPECT_EQ(scale.y(0, 10, 50), 60);   // the low end `height` rows below
    EXPECT_EQ(scale.y(50, 10, 50), 35);
    EXPECT_EQ(scale.y(33, 0, 10), 7); // a part of a row rounds up the picture
}

TEST(PlotScale, TimeTicksAreRoundStepsAtLeast90PixelsApartOnWholeLocalTimes) {
    constexpr std::int64_t hour = 3'600'000;
    struct Case {
        const char* name;
        std::int64_t from, to;
        int width;
        std::int64_t offset;
        std::int64_t step, firstTick;
    };
    // The step is the first round step at least 90 pixels wide. A minute on 600 pixels is 10 px a
    // second, so 10 s is 100 px where 5 s would be 50. A day on 800 pixels makes 3 h 100 px, where
    // 2 h would be about 67. With a one-hour offset, ticks fall on local multiples of 3 h, and
    // 12:00 local is 11 h UTC, the first after 10 h + 1 ms. A year on 300 pixels stops at the
    // longest step, 168 h.
    const Case cases[] = {
        {"a minute over 600 pixels: 10 s", 12'345, 72'345, 600, 0, 10'000, 20'000},
        {"a day over 800 pixels: 3 h", 0, 24 * hour, 800, 0, 3 * hour, 3 * hour},
        {"on whole local hours one hour east of UTC", 10 * hour + 1, 34 * hour, 800, hour, 3 * hour,
         11 * hour},
        {"a tick on the start itself is not drawn", 20'000, 80'000, 600, 0, 10'000, 30'000},
        {"a span starting before time 0 has its tick at 0", -500, 500, 900, 0, 1'000, 0},
        {"a year over 300 pixels: the longest step", 0, 365 * 24 * hour, 300, 0, 168 * hour,
         168 * hour},
    };
    for (const Case& c : cases) {
        const TimeScale scale = timeScale(c.from, c.to, c.width, c.offset);
        EXPECT_EQ(scale.step, c.step) << c.name;
        EXPECT_EQ(scale.firstTick, c.firstTick) << c.name;
    }
    const TimeScale scale = timeScale(1'000, 11'000, 500, 0);
    // x spreads 10000 ms over 500 pixels, 20 ms a pixel, and drops the fraction; timeAt(250) gives
    // 1000 + 250*20.
    EXPECT_EQ(scale.x(1'000), 0);
    EXPECT_EQ(scale.x(11'000), 500);
    EXPECT_EQ(scale.x(6'019), 250); // 250.95: the column that holds it
    EXPECT_EQ(scale.timeAt(0), 1'000);
    EXPECT_EQ(scale.timeAt(250), 6'000);
}

// The strokes in drawing order: a value alone starts a curve with a dot, a joined column is
// reached across at the held value, a gap breaks the join.
TEST(PlotScale, CurveStrokesFollowTheColumnsJoinsAndGaps) {
    // Column 2 stays empty and draws nothing; column 4 holds only a gap.
    std::vector<TrendColumn> columns(6);
    columns[0] = valueColumn(1, 1);
    columns[1] = valueColumn(2, 3, true);
    columns[3] = valueColumn(4, 4, true); // joined across an empty column
    columns[4].hasGap = true;
    columns[5] = valueColumn(5, 6);
    columns[5].hasGap = true; // a gap and the value after it
    struct Pen {
        std::vector<std::string> strokes;
        void gap(int x) { strokes.push_back("gap " + std::to_string(x)); }
        void join(int from, double held, int x, double value) {
            strokes.push_back("join " + std::to_string(from) + " " + std::to_string(held) + " " +
                              std::to_string(x) + " " + std::to_string(value));
        }
        void range(int x, double min, double max) {
            strokes.push_back("range " + std::to_string(x) + " " + std::to_string(min) + " " +
                              std::to_string(max));
        }
        void start(int x, double value) {
            strokes.push_back("start " + std::to_string(x) + " " + std::to_string(value));
        }
    } pen;
    // traceCurve calls the pen's gap, join, range and start as it walks the columns.
    traceCurve(columns, pen);
    // A joined column's join comes before its range and leaves from the last value of the previous
    // column that has a value. Column 5's value follows a gap in the same column, so it starts
    // anew with a dot rather than a join.
    const std::vector<std::string> expected = {
        "range 0 1.000000 1.000000",
        "start 0 1.000000",
        "join 0 1.000000 1 2.000000",
        "range 1 2.000000 3.000000",
        "join 1 3.000000 3 4.000000",
        "range 3 4.000000 4.000000",
        "gap 4",
        "gap 5",
        "range 5 5.000000 6.000000",
        "start 5 5.000000",
    };
    EXPECT_EQ(pen.strokes, expected);
}

TEST(PlotScale, TitleCarriesTheLabelsPrefixAndTheCursorTheValueHeld) {
    struct Case {
        const char* unit;
        const char* prefix;
        const char* title;
    };
    // The prefix goes before the unit inside the brackets even when the unit already has one,
    // giving kkWh. With neither a unit nor a prefix there are no brackets.
    const Case cases[] = {
        {"W", "", "AC Power [W]"},
        {"kWh", "k", "AC Power [kkWh]"},
        {"", "", "AC Power"},
        {"", "M", "AC Power [M]"},
    };
    for (const Case& c : cases) {
        TrendQuantity q;
        q.name = "AC Power";
        q.unit = c.unit;
        EXPECT_EQ(trendTitle(q, c.prefix), c.title);
    }
    TrendQuantity q;
    q.name = "AC Power";
    q.unit = "W";
    q.history.append(1'000, 1234.5678901, 7);
    q.history.appendGap(3'000);
    // The cursor before the first point and after the gap shows no value. At 2000 the value
    // appended at 1000 is held and shown with its unit.
    EXPECT_EQ(cursorValueText(q, 500), "(no value)");
    EXPECT_EQ(cursorValueText(q, 2'000), "1234.57 W");
    EXPECT_EQ(cursorValueText(q, 3'500), "(no value)");
}
