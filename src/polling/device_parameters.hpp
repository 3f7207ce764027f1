#pragma once
// The parameters of one device tab as data: a table of elements per device type (a single
// register, or a curve of several points sharing caption, unit, range and converters), and one
// client built from such a table that holds an editor per register and runs the round robin over
// the elements, and over a curve's points within its element.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "inverter/converters.hpp"
#include "polling/client.hpp"
#include "polling/editor.hpp"
#include "protocol/request.hpp"
#include "protocol/response.hpp"

namespace quarn::polling {

// The pairs of converters (polling/converters.hpp) an element uses.
enum class Conversion : std::uint8_t { Deci, Whole, Percent3x, UsolBatFilt, UsolCorKl, WindUSol };
ToRegister toRegisterOf(Conversion conversion);
FromRegister fromRegisterOf(Conversion conversion);

inline constexpr std::size_t maximumPoints = 10;
using PointIndices = std::array<std::uint8_t, maximumPoints>;

// One element of a device tab. A single element has one point; point j of a curve reads
// readIndices[j] and writes writeIndices[j]. Caption and unit are literals.
struct ElementRow {
    const char* caption;
    const char* unit;
    double minimum;
    double maximum;
    double step;
    Conversion conversion;
    std::uint8_t points;
    PointIndices readIndices;
    PointIndices writeIndices;
};

// Indices first, first + 1, ... for a curve whose registers follow each other.
constexpr PointIndices countingFrom(std::uint8_t first, std::uint8_t count) {
    PointIndices indices{};
    for (std::uint8_t j = 0; j < count; ++j) {
        indices[j] = static_cast<std::uint8_t>(first + j);
    }
    return indices;
}
constexpr ElementRow single(const char* caption, const char* unit, std::uint8_t readIndex,
                            std::uint8_t writeIndex, double minimum, double maximum, double step,
                            Conversion conversion) {
    return {caption,
            unit,
            minimum,
            maximum,
            step,
            conversion,
            1,
            PointIndices{readIndex},
            PointIndices{writeIndex}};
}
constexpr ElementRow curve(const char* caption, const char* unit, std::uint8_t points,
                           PointIndices readIndices, PointIndices writeIndices, double minimum,
                           double maximum, double step, Conversion conversion) {
    return {caption, unit, minimum, maximum, step, conversion, points, readIndices, writeIndices};
}

// The largest voltage correction, 127.5 steps of 0.062055 V.
inline constexpr double corLimit = converters::usolCorKlLimit;

// clang-format off
// Battery: DC voltage and power limits, operating mode, filter and error settings, and the
// curves of the external 10 V input (Ext10V) and of the voltage correction (UsolCor_KL).
inline constexpr ElementRow batteryElements[] = {
    //     caption          unit read write  min   max     step  converters
    single("UDCLOW",        "V", 50,  120,   0.1,  6550.0, 0.1,  Conversion::Deci),
    single("UDCSTART",      "V", 46,  116,   0.1,  6550.0, 0.1,  Conversion::Deci),
    single("MODUS",         "",  43,  43,    0,    255.0,  1.0,  Conversion::Whole),
    single("PMAX",          "W", 39,  39,    0.1,  6550.0, 0.1,  Conversion::Deci),
    single("UMIN_ext",      "V", 44,  115,   0.1,  6550.0, 0.1,  Conversion::Deci),
    single("Z_usolbatfilt", "s", 112, 112,   0,    0.5,    0.02, Conversion::UsolBatFilt),
    single("usolbaterr",    "V", 48,  118,   0.1,  6550.0, 0.1,  Conversion::Deci),
    single("USOLBAT",       "V", 47,  117,   0.1,  6550.0, 0.1,  Conversion::Deci),
    single("UMAX_ext",      "V", 45,  114,   0.1,  6550.0, 0.1,  Conversion::Deci),
    single("S_BIOFF",       "",  52,  52,    0,    2.0,    1.0,  Conversion::Whole),
    single("pmaxerr",       "W", 113, 113,   0.1,  6550.0, 0.1,  Conversion::Deci),
    single("PMAXcharge",    "W", 42,  42,    0.1,  6550.0, 0.1,  Conversion::Deci),
    single("UDCHIGH",       "V", 51,  121,   0.1,  6550.0, 0.1,  Conversion::Deci),
    curve("Ext10V_RED    [0.5V  |  5.0V  |  9.5V] % from PMAX", "%", 3,
          {151, 152, 153}, {151, 152, 153}, -100.0, 100.0, 1.0, Conversion::Percent3x),
    curve("Ext10V_CV    [0.5V  |  5.0V  |  9.5V]", "V", 3,
          {154, 155, 156}, {138, 139, 140}, 0.1, 6550.0, 0.1, Conversion::Deci),
    curve("UsolCor_KL    X 0…9", "DAC", 10, countingFrom(157, 10), countingFrom(157, 10),
          1.0, 255.0, 1.0, Conversion::Whole),
    curve("UsolCor_KL    Y 0…4", "ΔV", 5, countingFrom(141, 5), countingFrom(141, 5),
          -corLimit, corLimit, converters::usolCorKlStep, Conversion::UsolCorKl),
    curve("UsolCor_KL    Y 5…9", "ΔV", 5, countingFrom(146, 5), countingFrom(146, 5),
          -corLimit, corLimit, converters::usolCorKlStep, Conversion::UsolCorKl),
};

// Solar: the tracking concept, one of 0, 1 and 2. Register index 52 is the one the Battery tab
// edits as "S_BIOFF".
inline constexpr ElementRow solarElements[] = {
    single("Tracking Concept", "", 52, 52, 0, 2.0, 1.0, Conversion::Whole),
};

// Wind: DC start and upper voltage, a filter time and the power limit, and the 16-point wind
// curve, power values (X) paired with voltages (Y), in four rows of eight.
inline constexpr ElementRow windElements[] = {
    //     caption          unit read write  min   max     step  converters
    single("U_DC_START",    "V", 46,  116,   0.1,  6550.0, 0.1,  Conversion::Deci),
    single("U_DC_HIGH",     "V", 51,  121,   0.1,  6550.0, 0.1,  Conversion::Deci),
    single("Z_PT1WINDUSOL", "s", 79,  79,    0.16, 20.4,   0.08, Conversion::WindUSol),
    single("P_MAX",         "W", 39,  39,    0.1,  6550.0, 0.1,  Conversion::Deci),
    curve("X 00…07 Power",   "W", 8, countingFrom(80, 8),  countingFrom(167, 8),
          1.0, 65500.0, 1.0, Conversion::Whole),
    curve("Y 00…07 Voltage", "V", 8, countingFrom(96, 8),  countingFrom(122, 8),
          0.1, 6550.0, 0.1, Conversion::Deci),
    curve("X 08…15 Power",   "W", 8, countingFrom(88, 8),  countingFrom(175, 8),
          1.0, 65500.0, 1.0, Conversion::Whole),
    curve("Y 08…15 Voltage", "V", 8, countingFrom(104, 8), countingFrom(130, 8),
          0.1, 6550.0, 0.1, Conversion::Deci),
};
// clang-format on

// One element as data: its editors and the round robin over them (a single element's has one
// member and always gives it the first chance).
struct Element {
    const ElementRow* row = nullptr;
    std::span<Editor> editors;
    std::uint64_t next = 0; // the point that gets the first chance to send

    // One request at most, from the first point at or after `next` that has one.
    protocol::Request tick(bool maySend, const protocol::Response& response,
                           const protocol::Request& answered, std::int64_t now);
    std::int64_t nextDue() const;
    std::int64_t nextRequest() const;
    void enable();
    void disable();
    // Every point is Ready and at least one is edited: the element's send would write.
    bool sendOffered() const;
    // The element's send: every edited point, 0 to the last, is written.
    void send();
    bool holdsValues() const;
};

// The parameters of one device type: client slot 1 (Battery), 2 (Solar) or 3 (Wind).
class DeviceParameters final : public Client {
public:
    // Builds an editor for every point of every element; `table` outlives the object.
    DeviceParameters(std::uint16_t deviceType, std::span<const ElementRow> table);
    DeviceParameters(const DeviceParameters&) = delete;
    DeviceParameters& operator=(const DeviceParameters&) = delete;
    ~DeviceParameters() override = default;

    // The round robin over the elements: every element is ticked, at most one request is put
    // forward, and the element at or after `next` gets the first chance.
    protocol::Request tick(bool maySend, const protocol::Response& response,
                           const protocol::Request& answered, std::int64_t now) override;
    // The earliest of the editors' moments (Editor::nextDue, nextRequest).
    std::int64_t nextDue() const override;
    std::int64_t nextRequest() const override;
    // Every editor reads its register again (the tab was added) or stops at once (removed).
    void enable();
    void disable();
    // Every editor has read its device value (Ready, or writing since).
    bool holdsValues() const;

    // The caption of an editor: the element's, and for a curve point "<caption> point <j>".
    std::string captionOf(std::size_t editor) const;
    // The element row an editor belongs to.
    const ElementRow& rowOf(std::size_t editor) const;

    const std::uint16_t deviceType;
    const std::span<const ElementRow> table;
    std::vector<Editor> editors;   // every point of every element, in element order
    std::vector<Element> elements; // one per table row
    std::uint64_t next = 0;        // the element that gets the first chance to send

private:
    std::vector<std::size_t> elementOf; // per editor, its element
};

} // namespace quarn::polling
