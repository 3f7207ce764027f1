#pragma once
// The "Values" tab: the live read-outs and status lamps, the refresh interval, "Get values
// once" and the CSV logging controls. The panel never talks to the device: the live register
// cache callbacks (live_callbacks.hpp) write its read-outs and lamps, and the refresh interval
// reaches the cache through the window's slider callback.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Slider.H>

#include "gui/file_dialog.hpp"
#include "gui/led.hpp"
#include "gui/monitoring/readout_text.hpp"
#include "gui/monitoring/value.hpp"
#include "polling/register_cache.hpp"
#include "protocol/due.hpp"

namespace quarn::gui {

// The refresh interval chosen by the slider position (0 .. 1 in steps of 0.1).
struct RefreshInterval {
    std::int64_t interval = protocol::neverDue; // microseconds: 1 to 10 s, or never ("off")
    std::array<char, 4> text{};                 // " 1" .. " 9", "10" or "off"
};
RefreshInterval refreshIntervalAt(double sliderValue);

// How the refresh interval R and the CSV logging interval L set a live entry's period. With R
// never, B and C are never as well.
enum class PeriodRule : std::uint8_t {
    Refresh,      // B = 4 R: polled once per interval, dropped after four without answer
    RefreshOrLog, // min(B, L): polled at least four times per logging interval as well
    LogOrSlow,    // min(L, C)
    Slow,         // C = 4 max(5 R, 10 s)
};
std::int64_t refreshPeriod(PeriodRule rule, std::int64_t interval, std::int64_t logInterval);

struct RefreshedEntry {
    polling::CacheIndex entry;
    PeriodRule rule;
};
// The live entries whose periods follow the refresh interval; all others keep never.
inline constexpr RefreshedEntry refreshedEntries[] = {
    {polling::AcCurrentEntry, PeriodRule::Refresh},
    {polling::FrequencyEntry, PeriodRule::Refresh},
    {polling::PowerFactorEntry, PeriodRule::Refresh},
    {polling::CosphiEntry, PeriodRule::Refresh},
    {polling::DacEntry, PeriodRule::Refresh},
    {polling::Event1Entry, PeriodRule::Refresh},
    {polling::Event3Entry, PeriodRule::Refresh},
    {polling::DcPowerEntry, PeriodRule::Refresh},
    {polling::NightShutdownEntry, PeriodRule::Refresh},
    {polling::AcVoltageAEntry, PeriodRule::RefreshOrLog},
    {polling::AcVoltageBEntry, PeriodRule::RefreshOrLog},
    {polling::AcVoltageCEntry, PeriodRule::RefreshOrLog},
    {polling::AcPowerEntry, PeriodRule::RefreshOrLog},
    {polling::DcVoltageEntry, PeriodRule::RefreshOrLog},
    {polling::UptimeEntry, PeriodRule::RefreshOrLog},
    {polling::OperatingStateEntry, PeriodRule::RefreshOrLog},
    {polling::EnergyEntry, PeriodRule::LogOrSlow},
    {polling::TemperatureEntry, PeriodRule::LogOrSlow},
    {polling::PmaxEntry, PeriodRule::Slow},
    {polling::StartCountdownEntry, PeriodRule::Slow},
};

// The entries "Get values once" drops, in this order, so that they are read again. The
// power-factor target keeps its value.
inline constexpr polling::CacheIndex getOnceEntries[] = {
    polling::AcCurrentEntry,      polling::AcPowerEntry,       polling::AcVoltageAEntry,
    polling::AcVoltageBEntry,     polling::AcVoltageCEntry,    polling::FrequencyEntry,
    polling::Event1Entry,         polling::Event3Entry,        polling::EnergyEntry,
    polling::DcVoltageEntry,      polling::DcPowerEntry,       polling::TemperatureEntry,
    polling::PmaxEntry,           polling::NightShutdownEntry, polling::StartCountdownEntry,
    polling::UptimeEntry,         polling::CosphiEntry,        polling::DacEntry,
    polling::OperatingStateEntry,
};

// The AC phase whose voltage read-out 2 shows. A phase without text has no value (not read yet,
// failed or expired): its voltage is unknown, not zero. The first phase with a digit 1..9 in its
// text; else, when every phase has a value (all "0.0" or "----"), phase A; else none, and the
// read-out stays blank rather than show another phase's zero under the live caption.
std::optional<std::size_t> voltagePhaseToShow(const std::array<ReadoutText, 3>& voltages);

class Values : public Fl_Group {
public:
    enum Readout : std::uint8_t {
        AcPowerReadout,
        AcCurrentReadout,
        AcVoltageReadout,
        FrequencyReadout,
        PmaxReadout,
        DcPowerReadout,
        DcVoltageReadout,
        EnergyReadout,
        TemperatureReadout,
        StateNumberReadout,
        StateNameReadout,
        TimeReadout,
        NightShutdownReadout,
        StartDelayReadout,
        CosphiTargetReadout,
        CosphiReadout,
        DacReadout,
        readoutCount
    };
    enum Lamp : std::uint8_t {
        RelayOnLed,
        UacOkLed,
        FreqOkLed,
        WorkingLed,
        PmaxActiveLed,
        ledCount
    };
    static constexpr std::size_t identificationSize = 33; // 32 characters and the closing NUL

    Fl_Slider* intervalSlider = nullptr;
    Fl_Box* intervalBox = nullptr;
    Fl_Button* getOnceButton = nullptr;
    Fl_Choice* logIntervalChoice = nullptr;
    std::array<Value*, readoutCount> readouts{};
    std::array<Led*, ledCount> leds{};
    Fl_Button* logButton = nullptr;
    std::array<char, 3> stateNumberText{};
    // Called with the refresh interval and the logging interval, both in microseconds.
    std::function<void(std::int64_t, std::int64_t)> sliderCallback;
    std::function<void()> sendCallback; // "Get values once"
    std::array<char, 4> intervalText{};
    std::int64_t currentTime = 0; // wall-clock time of the polling pass, microseconds
    std::int64_t lastLogTime = 0; // 0: not logging
    std::int64_t logInterval = protocol::neverDue;
    std::string logFileName;
    // Data lines that could not be written since the last one that was; while it is not 0 the
    // logging button's label is red and its tooltip says so.
    std::uint64_t linesNotWritten = 0;
    std::array<char, 640> logButtonTip{};  // rewritten in place: FLTK keeps the pointer
    std::array<ReadoutText, 3> voltages{}; // latest text of AC phases A, B, C
    // Copies of the connection panel's identification texts, renewed every polling pass.
    std::array<std::array<char, identificationSize>, 3> identification{};
    // Where the CSV file goes and how a failed header is reported; tests replace these.
    PathChooser choosePath = askNativeSavePath;
    WriteFailureAlert alertWriteFailure = alertCouldNotWrite;

    Values(int x, int y, int w, int h);

    // The slider's callback: shows the interval, shows "Get values once" only while it is
    // off, and hands the interval and the logging interval to sliderCallback.
    void applyRefreshInterval();

    // Stores the text of one AC phase (0, 1, 2 for A, B, C) and shows in read-out 2 the phase
    // that voltagePhaseToShow picks, or nothing.
    void showVoltage(std::size_t phase, const ReadoutText& text);

    // The CSV logging button: stops logging, or asks for a file, writes the header and starts.
    void toggleLogging();
    // One data line from the logged read-outs as they stand; a line that cannot be written is
    // lost, and logging goes on, with the loss shown on the logging button until a line is
    // written again.
    void writeLogLine();
    // True when the polling pass at `now` is due to log a line.
    bool logLineDue(std::int64_t now) const {
        return lastLogTime != 0 && logInterval != protocol::neverDue &&
               now - lastLogTime > logInterval;
    }
    // The first moment at which logLineDue holds; never while not logging.
    std::int64_t nextLogLine() const {
        return lastLogTime != 0 && logInterval != protocol::neverDue
                   ? protocol::momentAfter(protocol::addSaturating(lastLogTime, logInterval))
                   : protocol::neverDue;
    }

private:
    Fl_Color logLabelColour = FL_FOREGROUND_COLOR;
    void showLinesNotWritten(std::uint64_t count);
    static void sliderMoved(Fl_Widget*, void* data);
    static void getOncePressed(Fl_Widget*, void* data);
    static void logPressed(Fl_Widget*, void* data);
};

} // namespace quarn::gui
