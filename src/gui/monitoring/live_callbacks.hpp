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

// The read-out that shows an entry's text. The three AC voltage phases share one read-out, which
// shows the phase the model picks.
struct ReadoutPlace {
    enum Tab : std::uint8_t { OnValues, OnStatics };
    polling::CacheIndex entry;
    Tab tab;
    std::uint8_t readout; // Values::Readout or Static::Readout, by `tab`
};
inline constexpr ReadoutPlace readoutPlaces[] = {
    {polling::ReductionEntry, ReadoutPlace::OnStatics, Static::ReductionReadout},
    {polling::OperatingData3eEntry, ReadoutPlace::OnStatics, Static::ModulePowerReadout},
    {polling::SoftwareVersionEntry, ReadoutPlace::OnStatics, Static::SoftwareVersionReadout},
    {polling::FactoryValuesEntry, ReadoutPlace::OnStatics, Static::ProductionDateReadout},
    {polling::AcCurrentEntry, ReadoutPlace::OnValues, Values::AcCurrentReadout},
    {polling::AcVoltageAEntry, ReadoutPlace::OnValues, Values::AcVoltageReadout},
    {polling::AcVoltageBEntry, ReadoutPlace::OnValues, Values::AcVoltageReadout},
    {polling::AcVoltageCEntry, ReadoutPlace::OnValues, Values::AcVoltageReadout},
    {polling::AcPowerEntry, ReadoutPlace::OnValues, Values::AcPowerReadout},
    {polling::FrequencyEntry, ReadoutPlace::OnValues, Values::FrequencyReadout},
    {polling::PowerFactorEntry, ReadoutPlace::OnValues, Values::CosphiTargetReadout},
    {polling::CosphiEntry, ReadoutPlace::OnValues, Values::CosphiReadout},
    {polling::DacEntry, ReadoutPlace::OnValues, Values::DacReadout},
    {polling::EnergyEntry, ReadoutPlace::OnValues, Values::EnergyReadout},
    {polling::DcVoltageEntry, ReadoutPlace::OnValues, Values::DcVoltageReadout},
    {polling::DcPowerEntry, ReadoutPlace::OnValues, Values::DcPowerReadout},
    {polling::TemperatureEntry, ReadoutPlace::OnValues, Values::TemperatureReadout},
    {polling::PmaxEntry, ReadoutPlace::OnValues, Values::PmaxReadout},
    {polling::NightShutdownEntry, ReadoutPlace::OnValues, Values::NightShutdownReadout},
    {polling::StartCountdownEntry, ReadoutPlace::OnValues, Values::StartDelayReadout},
    {polling::UptimeEntry, ReadoutPlace::OnValues, Values::TimeReadout},
    {polling::OperatingStateEntry, ReadoutPlace::OnValues, Values::StateNumberReadout},
};

// The caption of a read-out: its quantity's caption from the quantities table; the two
// read-outs without a quantity of their own (the state's name, the BOM number beside the
// production date) have theirs here.
const char* captionOf(ReadoutPlace::Tab tab, std::uint8_t readout);

// The entry whose trend a read-out shows: for the AC voltage the phase it shows now (A while
// none); nothing for a read-out without a trend (time, state name, versions, dates).
std::optional<polling::CacheIndex> trendEntryOf(ReadoutPlace::Tab tab, std::uint8_t readout,
                                                const polling::LiveValues& model);

// Shows what the model now holds for `entry` on the read-outs and lamps it feeds.
void paintLive(const LiveDisplays& displays, polling::CacheIndex entry);

} // namespace quarn::gui
