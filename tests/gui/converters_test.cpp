// Register word <-> display value: the exact double arithmetic of every converter, including
// the quotients that land just below an integer and are truncated.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>

#include "gui/parameters/commands.hpp"
#include "gui/parameters/converters.hpp"

namespace converters = quarn::polling::converters;

TEST(Converters, DisplayValueToRegisterWord) {
    struct Case {
        const char* name;
        std::function<std::uint16_t(double)> convert;
        double value;
        std::uint16_t word;
    };
    const Case cases[] = {
        // 2.32 / 0.08 and 20.4 / 0.08 are just below 29 and 255.
        {"ToWindUSol", converters::ToWindUSol{}, 2.32, 28},
        {"ToWindUSol", converters::ToWindUSol{}, 20.4, 254},
        {"ToWindUSol", converters::ToWindUSol{}, 0.16, 2},
        // The limits as written and as the product 127.5 * 0.062055 the spinner uses. The
        // negative literal's quotient is -1.4e-14: truncation toward zero gives 0, not 65535.
        {"ToUsolCorKl", converters::ToUsolCorKl{}, 7.9120125, 255},
        {"ToUsolCorKl", converters::ToUsolCorKl{}, -7.9120125, 0},
        {"ToUsolCorKl", converters::ToUsolCorKl{}, 127.5 * 0.062055, 255},
        {"ToUsolCorKl", converters::ToUsolCorKl{}, -127.5 * 0.062055, 0},
        {"ToUsolCorKl", converters::ToUsolCorKl{}, 0.0, 127},
        {"ToRegister3x", converters::ToRegister3x{}, -100.0, 0},
        {"ToRegister3x", converters::ToRegister3x{}, 100.0, 200},
        {"ToRegister3x", converters::ToRegister3x{}, -0.5, 99},
        {"ToUsolBatFilt", converters::ToUsolBatFilt{}, 0.5, 25},
        {"ToUsolBatFilt", converters::ToUsolBatFilt{}, 0.06, 3},
        {"Battery::ToRegisterDeci", converters::ToRegisterDeci{}, 48.0, 480},
        {"Battery::ToRegisterDeci", converters::ToRegisterDeci{}, 6550.0, 65500},
        // 230.5 * 10 is exact; 0.7 * 10 is 7.000000000000001.
        {"Wind::ToRegisterDeci", converters::ToRegisterDeci{}, 230.5, 2305},
        {"Wind::ToRegisterDeci", converters::ToRegisterDeci{}, 0.7, 7},
        {"ToRegister256", converters::ToRegisterWhole{}, 254.9, 254},
        {"ToRegisterOne", converters::ToRegisterWhole{}, 65500.0, 65500},
        {"ToRegisterSbioOff", converters::ToRegisterWhole{}, 2.0, 2},
        {"ToRegisterSbioOff", converters::ToRegisterWhole{}, 1.99, 1},
        // Outside 0..65535 only the low 16 bits are kept.
        {"ToRegisterOne", converters::ToRegisterWhole{}, 65536.0, 0},
        {"ToRegisterOne", converters::ToRegisterWhole{}, -1.0, 0xFFFF},
        {"ToRegisterOne", converters::ToRegisterWhole{}, -1.9, 0xFFFF},
        {"ToRegisterOne", converters::ToRegisterWhole{}, 70000.7, 70000 - 65536},
        // Beyond 32 bits (unreachable through a spinner) the value saturates instead of
        // overflowing; NaN gives 0.
        {"ToRegisterOne", converters::ToRegisterWhole{}, 1e12, 0xFFFF},
        {"ToRegisterOne", converters::ToRegisterWhole{}, -1e12, 0},
        {"ToRegisterOne", converters::ToRegisterWhole{}, std::numeric_limits<double>::quiet_NaN(),
         0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.convert(c.value), c.word) << c.name << '(' << c.value << ')';
    }
}

TEST(Converters, RegisterWordToDisplayValue) {
    struct Case {
        const char* name;
        std::function<double(std::uint16_t)> convert;
        std::uint16_t word;
        double value;
    };
    const Case cases[] = {
        {"FromUsolCorKl", converters::FromUsolCorKl{}, 127, -0.0310275},
        {"FromUsolCorKl", converters::FromUsolCorKl{}, 128, 0.0310275},
        {"FromUsolCorKl", converters::FromUsolCorKl{}, 0, -127.5 * 0.062055},
        {"FromUsolCorKl", converters::FromUsolCorKl{}, 255, 127.5 * 0.062055},
        {"FromRegister3x", converters::FromRegister3x{}, 0, -100.0},
        {"FromRegister3x", converters::FromRegister3x{}, 200, 100.0},
        // Multiplications, not divisions by the reciprocal: 255 / 12.5 would be 20.4 exactly.
        {"FromWindUSol", converters::FromWindUSol{}, 2, 0.16},
        {"FromWindUSol", converters::FromWindUSol{}, 255, 20.400000000000002},
        {"FromUsolBatFilt", converters::FromUsolBatFilt{}, 25, 0.5},
        {"Battery::FromRegisterDeci", converters::FromRegisterDeci{}, 0, 0.0},
        {"Battery::FromRegisterDeci", converters::FromRegisterDeci{}, 65535, 6553.5},
        {"Wind::FromRegisterDeci", converters::FromRegisterDeci{}, 2305, 230.5},
        {"FromRegister256", converters::FromRegisterWhole{}, 255, 255.0},
        {"FromRegisterOne", converters::FromRegisterWhole{}, 65535, 65535.0},
        {"FromRegistersSbioOff", converters::FromRegisterWhole{}, 7, 7.0},
    };
    for (const Case& c : cases) {
        // Bit-exact: a product and a quotient by the reciprocal can differ in the last bit.
        EXPECT_EQ(c.convert(c.word), c.value) << c.name << '(' << c.word << ')';
    }
    // The register word is read as unsigned.
    EXPECT_GT(converters::FromRegister3x{}(0xFFFF), 0.0);
}

// Every device value of an editor, moved by one or three steps as the spinner moves it (adding
// the step in binary floating point), is written as the neighbouring word once it is brought
// onto the step grid. Without the grid about one step in six is written one word low.
TEST(StepGrid, EveryDeviceValueSteppedIsWrittenAsItsNeighbour) {
    constexpr double corLimit = 127.5 * 0.062055;
    struct Editor {
        const char* name;
        double minimum;
        double step;
        std::uint16_t lowest; // the words the spinner's range holds
        std::uint16_t highest;
        quarn::gui::ToRegister toRegister;
        quarn::gui::FromRegister fromRegister;
    };
    const Editor editors[] = {
        {"Deci", 0.1, 0.1, 1, 65500, converters::ToRegisterDeci{}, converters::FromRegisterDeci{}},
        {"CV set point", 0.1, 0.1, 1, 65535, quarn::gui::tenthsOfVolt,
         converters::FromRegisterDeci{}},
        {"UsolBatFilt", 0.0, 0.02, 0, 25, converters::ToUsolBatFilt{},
         converters::FromUsolBatFilt{}},
        {"UsolCorKl", -corLimit, 0.062055, 0, 255, converters::ToUsolCorKl{},
         converters::FromUsolCorKl{}},
        {"Register3x", -100.0, 1.0, 0, 200, converters::ToRegister3x{},
         converters::FromRegister3x{}},
    };
    for (const Editor& e : editors) {
        for (const int steps : {1, -1, 3, -3}) {
            int wrong = 0;
            for (int word = e.lowest; word <= e.highest; ++word) {
                const int neighbour = word + steps;
                if (neighbour < e.lowest || neighbour > e.highest) {
                    continue;
                }
                double value = e.fromRegister(static_cast<std::uint16_t>(word));
                for (int i = 0; i < std::abs(steps); ++i) {
                    value = steps > 0 ? value + e.step : value - e.step;
                }
                const double shown = quarn::gui::onStepGrid(value, e.minimum, e.step);
                if (e.toRegister(shown) != neighbour && ++wrong <= 3) {
                    ADD_FAILURE() << e.name << ": word " << word << " stepped " << steps
                                  << " is written as " << e.toRegister(shown);
                }
            }
            EXPECT_EQ(wrong, 0) << e.name << " stepped " << steps;
        }
    }
}

TEST(StepGrid, ValuesBetweenGridPointsStayAsTheyAre) {
    using quarn::gui::onStepGrid;
    EXPECT_EQ(onStepGrid(40.3 - 0.1, 0.1, 0.1), 402 * 0.1);
    EXPECT_EQ(onStepGrid(23.87, 0.1, 0.1), 23.87);
    EXPECT_EQ(onStepGrid(40.2 + 2e-7, 0.1, 0.1), 40.2 + 2e-7);    // beyond 1e-6 of a step
    EXPECT_EQ(onStepGrid(0.0, -127.5 * 0.062055, 0.062055), 0.0); // half a step off the grid
    EXPECT_EQ(onStepGrid(-3.0, -100.0, 1.0), -3.0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(std::isnan(onStepGrid(nan, 0.1, 0.1)));
    EXPECT_EQ(onStepGrid(40.25, 0.1, 0.0), 40.25); // no step, no grid
}
