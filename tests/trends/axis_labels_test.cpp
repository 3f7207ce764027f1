/*
 * Checks axisLabels, which turns a value range and a room count into label values, their texts, a
 * step and a metric prefix. Table rows fix the expected texts and prefix. Whatever the row, every
 * result must hold at least three values, evenly spaced by its step and lying inside the range.
 * Empty, reversed, infinite and NaN ranges must give no labels at all.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "trends/axis_labels.hpp"

using namespace quarn::polling;

namespace {

// One table row: the range handed to axisLabels, the room count, the expected texts in order and
// the expected prefix; name only labels failures.
struct LabelCase {
    const char* name;
    double low;
    double high;
    int room;
    std::vector<std::string> texts;
    const char* prefix;
};

} // namespace

TEST(AxisLabels, RoundValuesInTheReadoutsNotationWithAtLeastThree) {
    // Room does not cap the count: room 1 for 229.88..230.12 still gives three labels, and 0..900
    // gets five at step 200, since a step of 500 would leave only 0 and 500 inside.
    const LabelCase cases[] = {
        {"power 0..2300 W, room for 4", -50, 2350, 4, {"0", "1000", "2000"}, ""},
        {"power 0..900 W: a smaller step for a third label",
         -20,
         920,
         4,
         {"0", "200", "400", "600", "800"},
         ""},
        {"power 0..20 kW in thousands", -1000, 21000, 4, {"0", "10", "20"}, "k"},
        {"a flat voltage 229.9..230.1 V, room for one",
         229.88,
         230.12,
         1,
         {"229.9", "230.0", "230.1"},
         ""},
        {"energy near 12 MWh moving 400 Wh",
         12345700,
         12346100,
         3,
         {"12.3457", "12.3458", "12.3459", "12.3460", "12.3461"},
         "M"},
        {"energy 12.3 MWh flat (the padded range)",
         11728055,
         12963661,
         3,
         {"11.8", "12.0", "12.2", "12.4", "12.6", "12.8"},
         "M"},
        {"negative to positive reactive power", -1500, 1500, 5, {"-1000", "0", "1000"}, ""},
        {"a frequency 49.98..50.02 Hz", 49.98, 50.02, 2, {"49.98", "50.00", "50.02"}, ""},
        {"temperature 21..23", 21, 23, 8, {"21.0", "21.5", "22.0", "22.5", "23.0"}, ""},
        {"a percentage 0..100 with room for 3", -8, 108, 3, {"0", "50", "100"}, ""},
    };
    for (const LabelCase& c : cases) {
        const AxisLabels labels = axisLabels(c.low, c.high, c.room);
        EXPECT_EQ(labels.texts, c.texts) << c.name;
        EXPECT_STREQ(labels.prefix, c.prefix) << c.name;
        ASSERT_EQ(labels.values.size(), labels.texts.size()) << c.name;
        EXPECT_GE(labels.values.size(), 3u) << c.name;
        for (std::size_t i = 0; i < labels.values.size(); ++i) {
            // A billionth of the step lets a label equal low or high despite floating-point
            // rounding.
            EXPECT_GE(labels.values[i], c.low - labels.step * 1e-9) << c.name;
            EXPECT_LE(labels.values[i], c.high + labels.step * 1e-9) << c.name;
            if (i > 0) {
                EXPECT_NEAR(labels.values[i] - labels.values[i - 1], labels.step,
                            labels.step * 1e-9)
                    << c.name;
            }
        }
    }
}

TEST(AxisLabels, NoLabelsForAnEmptyOrBrokenRange) {
    // Zero width, reversed, infinite and NaN ranges; 1.0/0.0 and 0.0/0.0 give infinity and NaN
    // under IEEE arithmetic.
    const double ranges[][2] = {{1, 1}, {2, 1}, {0, 1.0 / 0.0}, {0.0 / 0.0, 1}};
    for (const auto& r : ranges) {
        EXPECT_TRUE(axisLabels(r[0], r[1], 4).texts.empty()) << r[0] << ".." << r[1];
    }
}
