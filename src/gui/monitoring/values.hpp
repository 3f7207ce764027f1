#pragma once
// The "Values" tab: the live read-outs and status lamps, the refresh interval, "Get values
// once" and the CSV logging controls. The panel never talks to the device: its read-outs and
// lamps are painted from the live values (live_callbacks.hpp), the refresh interval reaches the
// cache through the window's slider callback, and the logging button drives a CsvLogger.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Slider.H>

#include "gui/file_dialog.hpp"
#include "gui/led.hpp"
#include "gui/monitoring/value.hpp"
#include "inverter/readouts.hpp"
#include "polling/register_cache.hpp"
#include "protocol/due.hpp"
#include "records/csv_logger.hpp"

namespace quarn::gui {

// The refresh interval chosen by the slider position (0 .. 1 in steps of 0.1).
struct RefreshInterval {
    std::int64_t interval = protocol::neverDue; // microseconds: 1 to 10 s, or never ("off")
    std::array<char, 4> text{};                 // " 1" .. " 9", "10" or "off"
};
RefreshInterval refreshIntervalAt(double sliderValue);

class Values : public Fl_Group {
public:
    // A read-out by its place on the tab, as the read-out table orders them.
    using Readout = std::uint8_t;
    static constexpr Readout readoutCount = polling::valuesReadoutCount;
    // The places the window and its tests name.
    static constexpr Readout AcPowerReadout = polling::placeOf(polling::AcPowerEntry);
    static constexpr Readout AcCurrentReadout = polling::placeOf(polling::AcCurrentEntry);
    static constexpr Readout AcVoltageReadout =
        polling::placeOf(polling::AcVoltageAEntry, polling::Shows::ShownPhase);
    static constexpr Readout FrequencyReadout = polling::placeOf(polling::FrequencyEntry);
    static constexpr Readout PmaxReadout = polling::placeOf(polling::PmaxEntry);
    static constexpr Readout DcPowerReadout = polling::placeOf(polling::DcPowerEntry);
    static constexpr Readout DcVoltageReadout = polling::placeOf(polling::DcVoltageEntry);
    static constexpr Readout EnergyReadout = polling::placeOf(polling::EnergyEntry);
    static constexpr Readout TemperatureReadout = polling::placeOf(polling::TemperatureEntry);
    static constexpr Readout StateNumberReadout = polling::placeOf(polling::OperatingStateEntry);
    static constexpr Readout StateNameReadout =
        polling::placeOf(polling::OperatingStateEntry, polling::Shows::StateName);
    static constexpr Readout TimeReadout = polling::placeOf(polling::UptimeEntry);
    static constexpr Readout NightShutdownReadout = polling::placeOf(polling::NightShutdownEntry);
    static constexpr Readout StartDelayReadout = polling::placeOf(polling::StartCountdownEntry);
    static constexpr Readout CosphiTargetReadout = polling::placeOf(polling::PowerFactorEntry);
    static constexpr Readout CosphiReadout = polling::placeOf(polling::CosphiEntry);
    static constexpr Readout DacReadout = polling::placeOf(polling::DacEntry);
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
    // "Files per day": the log goes into a file per local date, "<name>-<date>.csv".
    Fl_Check_Button* perDayButton = nullptr;
    // "PC time column": the log's first column is the PC's local time of each line.
    Fl_Check_Button* pcTimeButton = nullptr;
    // Called with the refresh interval and the logging interval, both in microseconds.
    std::function<void(std::int64_t, std::int64_t)> sliderCallback;
    std::function<void()> sendCallback; // "Get values once"
    std::array<char, 4> intervalText{};
    // The CSV log the logging button starts and ends; set before the panel is used.
    polling::CsvLogger* logger = nullptr;
    std::array<char, 640> logButtonTip{}; // rewritten in place: FLTK keeps the pointer
    // Copies of the connection panel's identification texts and the wall-clock µs of the
    // polling pass, renewed every pass: they name the proposed CSV file.
    std::array<std::array<char, identificationSize>, 3> identification{};
    std::int64_t wallMicros = 0;
    // Where the CSV file goes and how a failed header is reported; tests replace these.
    PathChooser choosePath = askNativeSavePath;
    WriteFailureAlert alertWriteFailure = alertCouldNotWrite;

    Values(int x, int y, int w, int h);
    // Logging still on when the window goes ends with the run: the events file says so.
    ~Values() override;

    // The slider's callback: shows the interval, shows "Get values once" only while it is
    // off, and hands the interval and the logging interval to sliderCallback.
    void applyRefreshInterval();

    // The CSV logging button: stops logging, or asks for a file and starts the logger (with a
    // file per day when "Files per day" is ticked), dating its events in the PC's time zone.
    void toggleLogging();
    // Shows the logger's lines not written since the last one that was: while it is not 0 the
    // logging button's label is red and its tooltip says so. Called after every logger pass.
    void showLogState();

private:
    Fl_Color logLabelColour = FL_FOREGROUND_COLOR;
    std::uint64_t linesNotWrittenShown = 0;
    static void sliderMoved(Fl_Widget*, void* data);
    static void getOncePressed(Fl_Widget*, void* data);
    static void logPressed(Fl_Widget*, void* data);
};

} // namespace quarn::gui
