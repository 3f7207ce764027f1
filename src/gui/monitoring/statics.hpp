#pragma once
// The "Statices" tab: five facts about the inverter that do not change while it runs. The
// live register cache callbacks (live_callbacks.hpp) fill the read-outs.

#include <array>
#include <cstdint>

#include <FL/Fl_Group.H>

#include "gui/monitoring/value.hpp"

namespace quarn::gui {

class Static : public Fl_Group {
public:
    enum Readout : std::uint8_t {
        SoftwareVersionReadout,
        ProductionDateReadout,
        ReductionReadout,
        ModulePowerReadout,
        BomReadout,
        readoutCount
    };

    std::array<Value*, readoutCount> readouts{}; // owned by the group

    // The read-outs sit at fixed window positions, wherever the panel itself is placed.
    Static(int x, int y, int w, int h);
};

} // namespace quarn::gui
