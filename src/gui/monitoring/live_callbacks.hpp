#pragma once
// The register cache callbacks that turn each new or lost value into what the Values and
// Statics tabs and the Commands tab's two lamps show. The text rules are in live_text.hpp; the
// callbacks only hand their results to the widgets.

#include <cstdint>
#include <optional>

#include "gui/led.hpp"
#include "gui/monitoring/live_text.hpp"
#include "gui/monitoring/readout_text.hpp"
#include "gui/monitoring/statics.hpp"
#include "gui/monitoring/values.hpp"
#include "polling/register_cache.hpp"
#include "polling/trends.hpp"
#include "protocol/response.hpp"

namespace quarn::gui {

// Where the callbacks show what they read. The cache is there for the scaled values, which read
// their scale factor from a partner entry and drop a factor of no use.
struct LiveDisplays {
    polling::RegisterCache* cache = nullptr;
    Values* values = nullptr;
    Static* statics = nullptr;
    Led* commandsRelayLamp = nullptr;  // the Commands tab's "RELAY ON"
    Led* commandsCvModeLamp = nullptr; // the Commands tab's "CV MODE"
    polling::Trends* trends = nullptr; // the history of every numeric read-out, or none
};

// An entry whose value fills one read-out through one text rule.
struct ReadoutFeed {
    enum Tab : std::uint8_t { OnValues, OnStatics };
    polling::CacheIndex entry;
    Tab tab;
    std::uint8_t readout; // Values::Readout or Static::Readout, by `tab`
    ReadoutText (*text)(const protocol::Response&);
};
inline constexpr ReadoutFeed readoutFeeds[] = {
    {polling::ReductionEntry, ReadoutFeed::OnStatics, Static::ReductionReadout, reductionText},
    {polling::OperatingData3eEntry, ReadoutFeed::OnStatics, Static::ModulePowerReadout,
     modulePowerText},
    {polling::SoftwareVersionEntry, ReadoutFeed::OnStatics, Static::SoftwareVersionReadout,
     softwareVersionText},
    {polling::CosphiEntry, ReadoutFeed::OnValues, Values::CosphiReadout, cosphiText},
    {polling::DacEntry, ReadoutFeed::OnValues, Values::DacReadout, dacText},
    {polling::TemperatureEntry, ReadoutFeed::OnValues, Values::TemperatureReadout, temperatureText},
    {polling::PmaxEntry, ReadoutFeed::OnValues, Values::PmaxReadout, pmaxText},
    {polling::NightShutdownEntry, ReadoutFeed::OnValues, Values::NightShutdownReadout,
     nightShutdownText},
    {polling::StartCountdownEntry, ReadoutFeed::OnValues, Values::StartDelayReadout,
     startCountdownText},
    {polling::UptimeEntry, ReadoutFeed::OnValues, Values::TimeReadout, uptimeText},
};

// The numeric read-outs whose values are kept as trends, by the entry that feeds them; the AC
// voltage read-out has one per phase.
struct TrendFeed {
    polling::CacheIndex entry;
    const char* name;
};
inline constexpr TrendFeed trendFeeds[] = {
    {polling::AcPowerEntry, "AC Power"},
    {polling::AcCurrentEntry, "AC Current"},
    {polling::AcVoltageAEntry, "AC Voltage A"},
    {polling::AcVoltageBEntry, "AC Voltage B"},
    {polling::AcVoltageCEntry, "AC Voltage C"},
    {polling::FrequencyEntry, "Frequency"},
    {polling::PmaxEntry, "PMAX"},
    {polling::DcPowerEntry, "DC Power (est.)"},
    {polling::DcVoltageEntry, "DC Voltage"},
    {polling::EnergyEntry, "Energy"},
    {polling::TemperatureEntry, "Temp"},
    {polling::OperatingStateEntry, "Op.State"},
    {polling::NightShutdownEntry, "Tnightoff"},
    {polling::StartCountdownEntry, "Startdelay"},
    {polling::PowerFactorEntry, "cosPHI - Target"},
    {polling::CosphiEntry, "cosPHI"},
    {polling::DacEntry, "DAC"},
    {polling::ReductionEntry, "Reduction"},
    {polling::OperatingData3eEntry, "Module Power"},
};
// One history per trend feed, each with room for a day at one value a second.
void addTrendQuantities(polling::Trends& trends);
// The entry whose trend a read-out shows: for the AC voltage the phase it shows now (A while
// none); nothing for a read-out without a numeric value (time, state name, versions, dates).
std::optional<polling::CacheIndex> trendEntryOf(ReadoutFeed::Tab tab, std::uint8_t readout,
                                                const Values& values);
// Hands what a read-out now shows to the history of `entry`.
void recordTrend(const LiveDisplays& displays, polling::CacheIndex entry, const ReadoutText& text);

// The callbacks that do more than fill one read-out.
// A scaled value, shown with the factor stored in its scale entry; a factor of no use is
// dropped so that the cache reads it again.
void showScaled(const LiveDisplays& displays, const ScaledQuantity& quantity,
                const protocol::Response& response);
// Production date, then the bill of materials number, on the Statics tab.
void showFactoryValues(const LiveDisplays& displays, const protocol::Response& response);
// Event register 1: the relay lamps of the Values and Commands tabs.
void showEvent1(const LiveDisplays& displays, const protocol::Response& response);
// Event register 3: four Values lamps, then the Commands tab's constant-voltage lamp.
void showEvent3(const LiveDisplays& displays, const protocol::Response& response);
// The operating state's number and name; both blank for a state without a name.
void showOperatingState(const LiveDisplays& displays, const protocol::Response& response);

// Gives every entry above its callback. `displays` must outlive the cache's callbacks.
void attachLiveCallbacks(polling::RegisterCache& cache, const LiveDisplays& displays);

} // namespace quarn::gui
