#pragma once
// Painting the live values: the read-outs and lamps of the Values and Statics tabs and the
// Commands tab's two lamps show what the device model (polling::LiveValues) holds. The model
// calls paintLive for every entry it takes; the rules that make numbers and texts live there.

#include <cstdint>
#include <optional>

#include "gui/led.hpp"
#include "gui/monitoring/statics.hpp"
#include "gui/monitoring/values.hpp"
#include "polling/live_values.hpp"

namespace quarn::gui {

// Where the live values are shown.
struct LiveDisplays {
    const polling::LiveValues* model = nullptr;
    Values* values = nullptr;
    Static* statics = nullptr;
    Led* commandsRelayLamp = nullptr;  // the Commands tab's "RELAY ON"
    Led* commandsCvModeLamp = nullptr; // the Commands tab's "CV MODE"
};

// The tabs of the read-out table (inverter/readouts.hpp), by the names the window uses.
struct ReadoutPlace {
    using Tab = polling::ReadoutTab;
    static constexpr Tab OnValues = Tab::Values;
    static constexpr Tab OnStatics = Tab::Statics;
};

// The caption of the read-out at a place of a tab, from the read-out table.
const char* captionOf(ReadoutPlace::Tab tab, std::uint8_t readout);

// The entry whose trend a read-out shows: for the AC voltage the phase it shows now (A while
// none); nothing for a read-out without a trend (time, state name, versions, dates).
std::optional<polling::CacheIndex> trendEntryOf(ReadoutPlace::Tab tab, std::uint8_t readout,
                                                const polling::LiveValues& model);

// Shows what the model now holds for `entry` on the read-outs and lamps it feeds.
void paintLive(const LiveDisplays& displays, polling::CacheIndex entry);

} // namespace quarn::gui
