/*
 * Builds the Wind tab from two constant tables: four single-register elements across the top row
 * and four eight-point curve rows below a caption. Each table row's Conversion picks the matching
 * pair of converters, one toward the register and one back from it. Every element is also stored
 * in `elements`, which the header's tick walks in round robin.
 */
#include "wind.hpp"

namespace quarn::gui {

namespace {

// The conversion of a table row; toRegisterOf and fromRegisterOf map each value to one pair, so a
// row's two directions always match.
enum class Conversion : std::uint8_t { Deci, WindUSol, RegisterOne };

ToRegister toRegisterOf(Conversion conversion) {
    switch (conversion) {
    case Conversion::Deci:
        return Wind::ToRegisterDeci{};
    case Conversion::WindUSol:
        return Wind::ToWindUSol{};
    case Conversion::RegisterOne:
        return Wind::ToRegisterOne{};
    }
    // Reached only for a value outside the enum; it falls back to the whole-unit converter.
    return Wind::ToRegisterOne{};
}

FromRegister fromRegisterOf(Conversion conversion) {
    switch (conversion) {
    case Conversion::Deci:
        return Wind::FromRegisterDeci{};
    case Conversion::WindUSol:
        return Wind::FromWindUSol{};
    case Conversion::RegisterOne:
        return Wind::FromRegisterOne{};
    }
    return Wind::FromRegisterOne{};
}

// Single-register elements, side by side in the top row.
struct SingleRow {
    const char* caption;
    const char* unit;
    std::uint8_t readIndex;
    std::uint8_t writeIndex;
    double minimum;
    double maximum;
    double step;
    Conversion conversion;
};

using enum Conversion;
// clang-format off
constexpr SingleRow singleRows[Wind::singleCount] = {
    // caption         unit read write  min    max     step  converters
    {"U_DC_START",     "V", 46,  116, 0.1,  6550.0, 0.1,  Deci},
    {"U_DC_HIGH",      "V", 51,  121, 0.1,  6550.0, 0.1,  Deci},
    {"Z_PT1WINDUSOL",  "s", 79,  79,  0.16, 20.4,   0.08, WindUSol},
    {"P_MAX",          "W", 39,  39,  0.1,  6550.0, 0.1,  Deci},
};
// clang-format on

// Curve rows of eight points, at y offsets 195, 260, 325, 390. Point j reads the j-th read
// index and writes the j-th write index, both counting up from the first.
struct CurveRow {
    const char* caption;
    const char* unit;
    std::uint8_t firstRead;
    std::uint8_t firstWrite;
    double minimum;
    double maximum;
    double step;
    Conversion conversion;
    int yOffset;
};

// clang-format off
constexpr CurveRow curveRows[Wind::curveCount] = {
    // caption               unit read write  min  max      step converters   y
    {"X 00…07 Power",   "W", 80,  167, 1.0, 65500.0, 1.0, RegisterOne, 195},
    {"Y 00…07 Voltage", "V", 96,  122, 0.1, 6550.0,  0.1, Deci,        260},
    {"X 08…15 Power",   "W", 88,  175, 1.0, 65500.0, 1.0, RegisterOne, 325},
    {"Y 08…15 Voltage", "V", 104, 130, 0.1, 6550.0,  0.1, Deci,        390},
};
// clang-format on

Curve<8>::Indices countingFrom(std::uint8_t first) {
    Curve<8>::Indices indices{};
    for (std::size_t j = 0; j < indices.size(); ++j) {
        // For example, countingFrom(80) gives 80 to 87 for "X 00…07 Power", and the "X 08…15
        // Power" row reads on from 88 to 95.
        indices[j] = static_cast<std::uint8_t>(first + j);
    }
    return indices;
}

} // namespace

Wind::Wind(int x, int y, int w, int h) : Fl_Group(x, y, w, h) {
    // Four columns of width m with 5-pixel gaps and margins take 4m + 25 pixels. For w = 790, m =
    // 191 and the columns start at x+5, x+201, x+397 and x+593, so the last one ends at x+784.
    const int m = (w - 25) / 4;
    const int columns[singleCount] = {x + 5, x + m + 10, x + 2 * m + 15, x + 3 * m + 20};
    for (std::size_t i = 0; i < singleCount; ++i) {
        const SingleRow& r = singleRows[i];
        singles[i] =
            new WriteSingle(columns[i], y, m, elementHeight, floatInput, r.minimum, r.maximum,
                            r.step, r.readIndex, r.writeIndex, toRegisterOf(r.conversion),
                            fromRegisterOf(r.conversion), sendButtonWidth, r.unit, r.caption);
        // The singles take elements 0 to 3, in table order, so the round robin visits them before
        // the curves.
        elements[i] = singles[i];
    }
    // The caption fills the space between the top row, which is elementHeight (65) high, and the
    // first curve row at offset 195.
    curveCaption = new Fl_Box(x, y + 150, w, 45, "WIND_CURVE");
    for (std::size_t i = 0; i < curveCount; ++i) {
        const CurveRow& r = curveRows[i];
        curves[i] = new Curve<8>(x + 5, y + r.yOffset, w - 10, elementHeight, floatInput, r.minimum,
                                 r.maximum, r.step, countingFrom(r.firstRead),
                                 countingFrom(r.firstWrite), toRegisterOf(r.conversion),
                                 fromRegisterOf(r.conversion), sendButtonWidth, r.unit, r.caption);
        // The curves follow the singles and take elements 4 to 7.
        elements[singleCount + i] = curves[i];
    }
    // Closes the group, so widgets created after the constructor are not added to this tab.
    end();
}

} // namespace quarn::gui
