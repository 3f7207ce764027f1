#pragma once
// The device's live values: what the register cache last read for each quantity of the
// quantities table, turned once by the quantity's text rule into a typed value (live_value.hpp)
// and from it its text and unit, and the event registers into lamp states. The Values and
// Statics tabs paint from here, a follower (the trends) is handed each value and the CSV logger
// writes the texts. Nothing here allocates once attached.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include "inverter/live_value.hpp"
#include "inverter/quantities.hpp"
#include "inverter/readout_text.hpp"
#include "inverter/readouts.hpp"
#include "polling/register_cache.hpp"
#include "protocol/response.hpp"

namespace quarn::polling {

// The lamps fed by the two event registers.
enum class Lamp : std::uint8_t { RelayOn, UacOk, FreqOk, Working, PmaxActive, CvMode, count };
inline constexpr std::size_t lampCount = static_cast<std::size_t>(Lamp::count);
// The lamps' captions as the Values and Commands tabs show them, by Lamp.
inline constexpr const char* lampCaptions[lampCount] = {"RELAY ON",   "UAC OK",      "FREQ OK",
                                                        "WR WORKING", "PMAX Active", "CV MODE"};
constexpr const char* lampCaption(Lamp which) {
    return lampCaptions[static_cast<std::size_t>(which)];
}

// The AC phase whose voltage the AC voltage read-out shows, from the three phases' values. An
// absent phase (not read yet, failed or expired) has an unknown voltage, not zero. The first
// phase with a value other than zero; else, when no phase is absent (all 0 or not available),
// phase A; else none, and the read-out stays blank rather than show another phase's zero under
// the live caption.
std::optional<std::size_t> voltagePhaseToShow(const std::array<LiveValue, 3>& voltages);

// The period (µs) an entry's rule gives for the refresh interval and the CSV logging interval
// (µs; never: off, not logging).
std::int64_t refreshPeriod(PeriodRule rule, std::int64_t refreshMicros, std::int64_t logMicros);
// Gives every cache entry the period of its rule.
void applyRefreshPeriods(RegisterCache& cache, std::int64_t refreshMicros, std::int64_t logMicros);

// The entries "Get values once" drops, in this order, so that they are read again. The
// power-factor target keeps its value.
inline constexpr CacheIndex getOnceEntries[] = {
    AcCurrentEntry, AcPowerEntry,     AcVoltageAEntry, AcVoltageBEntry,     AcVoltageCEntry,
    FrequencyEntry, Event1Entry,      Event3Entry,     EnergyEntry,         DcVoltageEntry,
    DcPowerEntry,   TemperatureEntry, PmaxEntry,       NightShutdownEntry,  StartCountdownEntry,
    UptimeEntry,    CosphiEntry,      DacEntry,        OperatingStateEntry,
};
void dropForGetOnce(RegisterCache& cache);

class LiveValues {
public:
    // Gives every entry with a live value its cache callback, which takes the entry's response
    // here, hands the value to `follower` (none: nobody; the trends) and then calls `changed`.
    // The cache and the follower must outlive the callbacks.
    void attach(RegisterCache& cache, LiveValueFollower* follower);

    // Told after an entry's live value was taken, so that a view paints it; none: nobody.
    std::function<void(CacheIndex)> changed;

    // Takes an entry's new response (the empty response: the value is lost). A scaled value
    // whose stored factor is of no use drops that factor from the cache, so that it is read again.
    void take(CacheIndex entry, const protocol::Response& response);

    const ReadoutText& text(CacheIndex entry) const { return texts[entry]; }
    const LiveValue& number(CacheIndex entry) const { return values[entry]; }
    std::optional<bool> lamp(Lamp which) const { return lamps[static_cast<std::size_t>(which)]; }
    // The operating state's name; none while the state number is blank.
    const char* operatingStateName() const { return stateName; }
    // The bill of materials number of the factory values (the entry's text is the date).
    const ReadoutText& bomText() const { return bom; }

    // The AC phase the AC voltage read-out shows now (voltagePhaseToShow), or none.
    std::optional<CacheIndex> acVoltageShown() const;
    // The AC voltage read-out's text: the shown phase's, or blank.
    const ReadoutText& acVoltageText() const;
    // What a read-out of the read-out table shows: its entry's text, the picked AC phase's, the
    // operating state's name or the bill of materials number; blank while it has none.
    const ReadoutText& shown(const Readout& readout) const;
    // The text of a CSV column as its read-out shows it.
    const ReadoutText& columnText(CsvColumn column) const;

private:
    RegisterCache* cache = nullptr;
    LiveValueFollower* follower = nullptr;
    std::array<ReadoutText, cacheEntryCount> texts{};
    std::array<LiveValue, cacheEntryCount> values{};
    std::array<std::optional<bool>, lampCount> lamps{};
    const char* stateName = nullptr;
    ReadoutText bom;
    ReadoutText stateNameText;
    ReadoutText blank;

    // The value and text of an entry whose answer is a text of its own (no number).
    void takeText(CacheIndex entry, const ReadoutText& text);
};

} // namespace quarn::polling
