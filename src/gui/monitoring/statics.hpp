#pragma once
// The "Statices" tab: facts about the inverter that do not change while it runs, as the
// read-out table lists them. The live callbacks (live_callbacks.hpp) fill the read-outs.

#include <array>
#include <cstdint>

#include <FL/Fl_Group.H>

#include "gui/monitoring/value.hpp"
#include "inverter/readouts.hpp"

namespace quarn::gui {

class Static : public Fl_Group {
public:
    // A read-out by its place on the tab, as the read-out table orders them.
    using Readout = std::uint8_t;
    static constexpr Readout readoutCount = polling::staticsReadoutCount;
    // The places the window and its tests name.
    static constexpr Readout SoftwareVersionReadout =
        polling::placeOf(polling::SoftwareVersionEntry);
    static constexpr Readout ProductionDateReadout = polling::placeOf(polling::FactoryValuesEntry);
    static constexpr Readout ReductionReadout = polling::placeOf(polling::ReductionEntry);
    static constexpr Readout ModulePowerReadout = polling::placeOf(polling::OperatingData3eEntry);
    static constexpr Readout BomReadout =
        polling::placeOf(polling::FactoryValuesEntry, polling::Shows::Bom);

    std::array<Value*, readoutCount> readouts{}; // owned by the group

    // The read-outs sit at fixed window positions, wherever the panel itself is placed.
    Static(int x, int y, int w, int h);
};

} // namespace quarn::gui
