/*
 * Builds the Battery tab from constant tables: thirteen single-register editors laid on a grid of
 * four columns, then five curves beneath them. Each table entry gives caption, unit, read and
 * write register indices, range, step and a Conversion tag, which toRegisterOf and fromRegisterOf
 * turn into the matching pair of converters. The constructor keeps every editor twice, as its
 * typed pointer and in `elements`, in the element order that the header's round robin and enable
 * and disable calls walk.
 */
#include "battery.hpp"

#include <variant>

namespace quarn::gui {

namespace {

enum class Conversion : std::uint8_t { Deci, Register256, Register3x, UsolBatFilt, UsolCorKl };

ToRegister toRegisterOf(Conversion conversion) {
    switch (conversion) {
    case Conversion::Deci:
        return Battery::ToRegisterDeci{};
    case Conversion::Register256:
        return Battery::ToRegister256{};
    case Conversion::Register3x:
        return Battery::ToRegister3x{};
    case Conversion::UsolBatFilt:
        return Battery::ToUsolBatFilt{};
    case Conversion::UsolCorKl:
        return Battery::ToUsolCorKl{};
    }
    // Reached only for a value outside the five enumerators; it gives every path a return value.
    return Battery::ToRegister256{};
}

FromRegister fromRegisterOf(Conversion conversion) {
    switch (conversion) {
    case Conversion::Deci:
        return Battery::FromRegisterDeci{};
    case Conversion::Register256:
        return Battery::FromRegister256{};
    case Conversion::Register3x:
        return Battery::FromRegister3x{};
    case Conversion::UsolBatFilt:
        return Battery::FromUsolBatFilt{};
    case Conversion::UsolCorKl:
        return Battery::FromUsolCorKl{};
    }
    return Battery::FromRegister256{};
}

// Single-register elements on a grid of four columns and rows 65 pixels apart.
struct SingleRow {
    const char* caption;
    const char* unit;
    std::uint8_t readIndex;
    std::uint8_t writeIndex;
    double minimum;
    double maximum;
    double step;
    Conversion conversion;
    int column;
    int row;
};

using enum Conversion;
// clang-format off
constexpr SingleRow singleRows[Battery::singleCount] = {
    // caption          unit read write  min   max    step  converters   col row
    {"UDCLOW",          "V", 50,  120, 0.1, 6550.0, 0.1,  Deci,        0,  0},
    {"UDCSTART",        "V", 46,  116, 0.1, 6550.0, 0.1,  Deci,        1,  0},
    {"MODUS",           "",  43,  43,  0,   255.0,  1.0,  Register256, 2,  0},
    {"PMAX",            "W", 39,  39,  0.1, 6550.0, 0.1,  Deci,        3,  0},
    {"UMIN_ext",        "V", 44,  115, 0.1, 6550.0, 0.1,  Deci,        0,  1},
    {"Z_usolbatfilt",   "s", 112, 112, 0,   0.5,    0.02, UsolBatFilt, 1,  1},
    {"usolbaterr",      "V", 48,  118, 0.1, 6550.0, 0.1,  Deci,        2,  1},
    {"USOLBAT",         "V", 47,  117, 0.1, 6550.0, 0.1,  Deci,        3,  1},
    {"UMAX_ext",        "V", 45,  114, 0.1, 6550.0, 0.1,  Deci,        0,  2},
    {"S_BIOFF",         "",  52,  52,  0,   2.0,    1.0,  Register256, 1,  2},
    {"pmaxerr",         "W", 113, 113, 0.1, 6550.0, 0.1,  Deci,        2,  2},
    {"PMAXcharge",      "W", 42,  42,  0.1, 6550.0, 0.1,  Deci,        3,  2},
    {"UDCHIGH",         "V", 51,  121, 0.1, 6550.0, 0.1,  Deci,        0,  3},
};
// clang-format on

template <std::uint64_t N>
struct CurveRow {
    const char* caption;
    const char* unit;
    std::array<std::uint8_t, N> readIndices;
    std::array<std::uint8_t, N> writeIndices;
    double minimum;
    double maximum;
    double step;
    Conversion conversion;
};

// The UsolCor_KL Y curves use plus and minus this limit as their symmetric range, together with
// the converters' own step.
constexpr double corLimit = converters::usolCorKlLimit; // 127.5 * 0.062055

// clang-format off
constexpr CurveRow<3> ext10vRedRow = {
    "Ext10V_RED    [0.5V  |  5.0V  |  9.5V] % from PMAX", "%", {151, 152, 153},
    {151, 152, 153}, -100.0, 100.0, 1.0, Register3x};
// Reads 154 to 156 but writes 138 to 140, so a curve's read and write arrays need not match.
constexpr CurveRow<3> ext10vCvRow = {
    "Ext10V_CV    [0.5V  |  5.0V  |  9.5V]", "V", {154, 155, 156}, {138, 139, 140},
    0.1, 6550.0, 0.1, Deci};
constexpr CurveRow<10> usolCorXRow = {
    "UsolCor_KL    X 0…9", "DAC", {157, 158, 159, 160, 161, 162, 163, 164, 165, 166},
    {157, 158, 159, 160, 161, 162, 163, 164, 165, 166}, 1.0, 255.0, 1.0, Register256};
constexpr CurveRow<5> usolCorYLowRow = {
    "UsolCor_KL    Y 0…4", "ΔV", {141, 142, 143, 144, 145}, {141, 142, 143, 144, 145},
    -corLimit, corLimit, converters::usolCorKlStep, UsolCorKl};
constexpr CurveRow<5> usolCorYHighRow = {
    "UsolCor_KL    Y 5…9", "ΔV", {146, 147, 148, 149, 150}, {146, 147, 148, 149, 150},
    -corLimit, corLimit, converters::usolCorKlStep, UsolCorKl};
// clang-format on

template <std::uint64_t N>
Curve<N>* makeCurve(const CurveRow<N>& row, int x, int y, int w) {
    // Created while the Battery group is the current FLTK group, so the curve becomes its child
    // and is owned by it.
    return new Curve<N>(x, y, w, elementHeight, floatInput, row.minimum, row.maximum, row.step,
                        row.readIndices, row.writeIndices, toRegisterOf(row.conversion),
                        fromRegisterOf(row.conversion), sendButtonWidth, row.unit, row.caption);
}

} // namespace

Battery::Battery(int x, int y, int w, int h) : Fl_Group(x, y, w, h) {
    // Four equal columns with 5 pixels before and between them; for w = 825, m = 200 and the
    // columns start at x+5, x+210, x+415 and x+620.
    const int m = (w - 25) / 4;
    const int columns[4] = {x + 5, x + m + 10, x + 2 * m + 15, x + 3 * m + 20};
    for (std::size_t i = 0; i < singleCount; ++i) {
        const SingleRow& r = singleRows[i];
        singles[i] = new WriteSingle(
            columns[r.column], y + elementHeight * r.row, m, elementHeight, floatInput, r.minimum,
            r.maximum, r.step, r.readIndex, r.writeIndex, toRegisterOf(r.conversion),
            fromRegisterOf(r.conversion), sendButtonWidth, r.unit, r.caption);
        // Element i is single i, so elements 0 to 12 keep the table's order.
        elements[i] = singles[i];
    }
    // Two side-by-side curves with 5-pixel margins; for w = 825, s = 405, placed at x+5 and x+415
    // and ending at x+820.
    const int s = (w - 15) / 2;
    // y + 260 is four 65-pixel rows down, just below the last single row (row 3).
    ext10vRed = makeCurve(ext10vRedRow, x + 5, y + 260, s);
    ext10vCv = makeCurve(ext10vCvRow, x + s + 10, y + 260, s);
    usolCorX = makeCurve(usolCorXRow, x + 5, y + 325, w - 10);
    usolCorYLow = makeCurve(usolCorYLowRow, x + 5, y + 390, w - 10);
    usolCorYHigh = makeCurve(usolCorYHighRow, x + 5, y + 455, w - 10);
    // The curves follow the singles as elements 13 to 17, matching the header's numbering.
    elements[13] = ext10vRed;
    elements[14] = ext10vCv;
    elements[15] = usolCorX;
    elements[16] = usolCorYLow;
    elements[17] = usolCorYHigh;
    // Closes the group, so widgets created afterwards are not added to this tab.
    end();
}

} // namespace quarn::gui
