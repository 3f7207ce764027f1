#pragma once
// The tab of one device type's parameters (Battery, Solar or Wind): the painters of the elements
// of a polling::DeviceParameters, placed by the device type's layout table. The panel keeps no
// logic: the session ticks, enables and disables the model, and the panel paints it.

#include <cstdint>
#include <span>
#include <vector>

#include <FL/Fl_Box.H>
#include <FL/Fl_Group.H>

#include "gui/parameters/curve.hpp"
#include "gui/parameters/write_single.hpp"
#include "polling/device_parameters.hpp"

namespace quarn::gui {

// Where an element sits, in rows 65 pixels apart from the panel's top: a quarter of the width
// (columns 0 to 3, as the single elements), a half (columns 0 and 1), the whole width, or the
// fixed place of the first quarter of the main window's device tabs, whatever the panel's own.
enum class Span : std::uint8_t { Quarter, Half, Whole, Fixed };
struct ElementPlace {
    Span span;
    int column;
    int row;
};

// The fixed place: x, y and width.
inline constexpr int fixedX = 20;
inline constexpr int fixedY = 260;
inline constexpr int fixedWidth = 161;

// A device tab's layout: a place per element of its table, and an optional heading, a box as
// wide as the panel, at `headingY` pixels below its top and `headingHeight` high, built before
// element `headingBefore`.
struct PanelLayout {
    std::span<const ElementPlace> places;
    const char* heading = nullptr;
    int headingY = 0;
    int headingHeight = 0;
    std::size_t headingBefore = 0;
};

// clang-format off
inline constexpr ElementPlace batteryPlaces[] = {
    {Span::Quarter, 0, 0}, {Span::Quarter, 1, 0}, {Span::Quarter, 2, 0}, {Span::Quarter, 3, 0},
    {Span::Quarter, 0, 1}, {Span::Quarter, 1, 1}, {Span::Quarter, 2, 1}, {Span::Quarter, 3, 1},
    {Span::Quarter, 0, 2}, {Span::Quarter, 1, 2}, {Span::Quarter, 2, 2}, {Span::Quarter, 3, 2},
    {Span::Quarter, 0, 3},
    {Span::Half, 0, 4},    {Span::Half, 1, 4},     // Ext10V_RED, Ext10V_CV
    {Span::Whole, 0, 5},                           // UsolCor_KL X
    {Span::Whole, 0, 6},   {Span::Whole, 0, 7},    // UsolCor_KL Y
};
inline constexpr ElementPlace solarPlaces[] = {
    {Span::Fixed, 0, 0},
};
inline constexpr ElementPlace windPlaces[] = {
    {Span::Quarter, 0, 0}, {Span::Quarter, 1, 0}, {Span::Quarter, 2, 0}, {Span::Quarter, 3, 0},
    {Span::Whole, 0, 3},   {Span::Whole, 0, 4},   {Span::Whole, 0, 5},   {Span::Whole, 0, 6},
};
// clang-format on
static_assert(std::size(batteryPlaces) == std::size(polling::batteryElements));
static_assert(std::size(solarPlaces) == std::size(polling::solarElements));
static_assert(std::size(windPlaces) == std::size(polling::windElements));

inline constexpr PanelLayout batteryLayout{batteryPlaces};
inline constexpr PanelLayout solarLayout{solarPlaces};
inline constexpr PanelLayout windLayout{windPlaces, "WIND_CURVE", 150, 45, 4};

class DevicePanel : public Fl_Group {
public:
    polling::DeviceParameters& model;
    std::vector<WriteSingle*> singles; // the single elements in table order; the group owns them
    std::vector<Curve*> curves;        // the curves in table order
    Fl_Box* heading = nullptr;

    // `model` outlives the panel; `layout` has a place for each of its elements.
    DevicePanel(int x, int y, int w, int h, polling::DeviceParameters& model,
                const PanelLayout& layout);
    ~DevicePanel() override = default;

    // Every painter follows its element.
    void paint();
};

} // namespace quarn::gui
