/*
 * Builds the Values tab and runs its three controls. The slider's position becomes a refresh
 * interval through refreshIntervalAt and is handed on through sliderCallback. "Get values once" is
 * shown only while the interval is off and calls sendCallback. The CSV logging button asks for a
 * file, then starts or stops the CsvLogger. The logger pointer must be set before the slider or
 * the logging button is used, because both dereference it. showLogState turns the logger's count
 * of unwritten lines into the button's colour and tooltip.
 */
#include "values.hpp"

#include "gui/monitoring/live_callbacks.hpp"
#include "gui/monitoring/log_files.hpp"
#include "polling/live_values.hpp"

#include <algorithm>
#include <cstdio>

#include "platform/local_time.hpp"

namespace quarn::gui {

namespace {

// The Values tab's lamps stand in the order of the live values' lamps.
static_assert(Values::ledCount <= polling::lampCount &&
              static_cast<std::size_t>(polling::Lamp::PmaxActive) == Values::PmaxActiveLed);
// Lamp i takes caption i of the live values' lamps; the static_assert above keeps the two orders
// in step.
constexpr const char* const* ledCaptions = polling::lampCaptions;

// Same order as the intervals in logIntervalOf: entry k of the choice shows text k and logs every
// interval k.
constexpr const char* logIntervalTexts[] = {"3 s", "10 s", "60 s", "600 s"};

// All intervals here are in microseconds.
constexpr std::int64_t second = 1'000'000;

} // namespace

RefreshInterval refreshIntervalAt(double sliderValue) {
    // 0.0 .. 1.0 give 1 .. 11; the half step absorbs the slider's rounding.
    const auto n = static_cast<int>(10 * sliderValue + 1.5);
    RefreshInterval result;
    if (n > 10) {
        result.text = {'o', 'f', 'f', '\0'};
        result.interval = protocol::neverDue;
    } else {
        // The tens digit is '1' only for 10; otherwise a space keeps the text two characters wide,
        // so 3 shows as " 3".
        result.text = {n == 10 ? '1' : ' ', static_cast<char>('0' + n % 10), '\0', '\0'};
        result.interval = n * second;
    }
    return result;
}

Values::Values(int x, int y, int w, int h) : Fl_Group(x, y, w, h) {
    // Four read-outs per row with five gaps of 5 pixels: the left margin, three between and the
    // right margin.
    const int f = (w - 25) / 4; // read-out width

    // Hidden at first; applyRefreshInterval shows it only while the interval is "off".
    getOnceButton = new Fl_Button(x + 5, y + 9, w / 5 - 10, 30, "Get values once");
    getOnceButton->callback(getOncePressed, this);
    getOnceButton->hide();

    intervalSlider = new Fl_Slider(x + w / 5, y + 15, 3 * w / 5, 20, "Refreshinterval");
    intervalSlider->type(FL_HOR_NICE_SLIDER);
    intervalSlider->box(FL_FLAT_BOX);
    intervalSlider->align(FL_ALIGN_TOP);
    // Eleven positions, 0.0 to 1.0; the start at 0.2 is 3 s.
    intervalSlider->step(0.1);
    intervalSlider->value(0.2);
    intervalSlider->callback(sliderMoved, this);

    intervalBox = new Fl_Box(x + 4 * w / 5, y, w / 5, 50);
    // The label points at intervalText, which is blank until applyRefreshInterval copies a text
    // into it.
    intervalBox->label(intervalText.data());

    // Read-out rows start one row (65 pixels) below the top, below the slider line.
    for (int i = 0; i < readoutCount; ++i) {
        readouts[static_cast<std::size_t>(i)] =
            new Value(x + 5 + (f + 5) * (i % 4), y + 65 * (i / 4 + 1), f, 65,
                      captionOf(ReadoutPlace::OnValues, static_cast<std::uint8_t>(i)), 30);
    }

    for (int i = 0; i < ledCount; ++i) {
        // Lamps continue the read-out grid as if they were places 20 onwards: lamp 0 lands in row
        // 20 / 4 + 1 = 6, 13 pixels down. Each holds its caption and, at the right, a 21 by 21
        // lamp.
        const Rect group{x + 5 + (f + 5) * (i % 4), y + 65 * ((i + 20) / 4 + 1) + 13, f - 2, 39};
        leds[static_cast<std::size_t>(i)] =
            new Led(group, {group.x + 5, group.y + 9, group.w - 39, 21},
                    {group.x + group.w - 29, group.y + 9, 21, 21}, ledCaptions[i]);
    }

    // Left to right, as Tab goes: files per day above the PC time column, the interval, Start.
    perDayButton = new Fl_Check_Button(x + f + 10, y + 455, f, 22, "Files per day");
    perDayButton->tooltip("A new CSV file at local midnight, named <name>-<date>.csv");
    pcTimeButton = new Fl_Check_Button(x + f + 10, y + 478, f, 22, "PC time column");
    pcTimeButton->tooltip("A first column \"PC Time\": the PC's local time of each line");
    logIntervalChoice = new Fl_Choice(x + 2 * f + 15, y + 455, f, 45);
    for (const char* text : logIntervalTexts) {
        logIntervalChoice->add(text);
    }
    logIntervalChoice->value(0);
    logButton = new Fl_Button(x + 3 * f + 20, y + 455, f, 45, "Start csv Logging");
    logButton->callback(logPressed, this);
    // Kept so that showLogState can restore the normal colour after red.
    logLabelColour = logButton->labelcolor();

    end();
    show();
}

// The logger may never have been set; only a set one is stopped, with the end of the run as the
// reason.
Values::~Values() {
    if (logger != nullptr) {
        logger->stop(wallMicros, "the end of the run");
    }
}

// Needs logger set whenever sliderCallback is, as it asks the logger for its interval.
void Values::applyRefreshInterval() {
    const RefreshInterval refresh = refreshIntervalAt(intervalSlider->value());
    intervalText = refresh.text;
    if (refresh.interval == protocol::neverDue) {
        getOnceButton->show();
    } else {
        getOnceButton->hide();
    }
    intervalBox->label(intervalText.data());
    if (sliderCallback) {
        sliderCallback(refresh.interval, logger->intervalMicros());
    }
}

namespace {

// The logging interval of a choice entry; no entry selected counts as the last.
std::int64_t logIntervalOf(int choice) {
    // An index outside 0..3 falls back to 600 s, the last entry.
    constexpr std::int64_t intervals[] = {3'000'000, 10'000'000, 60'000'000, 600'000'000};
    return choice >= 0 && choice <= 3 ? intervals[choice] : intervals[3];
}

} // namespace

// Stopping re-enables the settings; starting leaves everything unchanged when the user cancels the
// dialog or the header fails.
void Values::toggleLogging() {
    if (logger->logging()) {
        logger->stop(wallMicros, "the user");
        logButton->label("Start csv Logging");
        showLogState();
        logIntervalChoice->activate();
        perDayButton->activate();
        pcTimeButton->activate();
        // Re-sent after every start and stop so the window hears the logger's interval as it now
        // stands.
        applyRefreshInterval();
        return;
    }
    // Identification entries 1 and 2 are texts 2 and 3; the wall time of the last pass dates the
    // offered name.
    const std::optional<std::string> path = choosePath(
        {"Choose csv logging file", "CSV\t*.csv\n",
         csvPresetName(identification[1].data(), identification[2].data(), wallMicros), "csv-log"});
    if (!path) {
        return;
    }
    // Logs at the chosen interval from the pass's wall time, per day and with a PC time column as
    // ticked, dating events with the PC's local time and offset.
    switch (logger->start({*path, logIntervalOf(logIntervalChoice->value()), wallMicros,
                           perDayButton->value() != 0, platform::localTimeWithOffset,
                           pcTimeButton->value() != 0})) {
    case polling::CsvStart::Started:
        break;
    case polling::CsvStart::HeaderDiffers: // only when appending, which the window does not
    case polling::CsvStart::HeaderNotWritten:
        // The alert names the logger's path and its last failure; the button keeps "Start" and the
        // settings stay active.
        alertWriteFailure(logger->path(), logger->lastFailure());
        return;
    }
    logButton->label("End csv Logging");
    showLogState();
    // The settings are locked while a log runs, so its file, interval and columns stay those it
    // started with.
    logIntervalChoice->deactivate();
    perDayButton->deactivate();
    pcTimeButton->deactivate();
    applyRefreshInterval();
}

// No dialog: it would stop the polling cycle. The button shows the loss instead.
void Values::showLogState() {
    // Compared with the count last shown, so an unchanged count costs no tooltip text and no
    // redraw; at 0, as after construction, nothing happens.
    const std::uint64_t count = logger->linesNotWritten();
    if (count == linesNotWrittenShown) {
        return;
    }
    linesNotWrittenShown = count;
    if (count == 0) {
        logButton->labelcolor(logLabelColour);
        logButton->tooltip(nullptr);
    } else {
        // Written into the member buffer the tooltip points at; snprintf cuts a long path at the
        // buffer's 640 bytes.
        std::snprintf(logButtonTip.data(), logButtonTip.size(),
                      "%llu line%s not written since the last good one\nCould not write: %s\n%s",
                      static_cast<unsigned long long>(count), count == 1 ? "" : "s",
                      logger->path().c_str(), polling::writeFailureReason(logger->lastFailure()));
        logButton->labelcolor(FL_RED);
        logButton->tooltip(logButtonTip.data());
    }
    logButton->redraw();
}

// The static callbacks get the panel as the data pointer given in the constructor.
void Values::logPressed(Fl_Widget*, void* data) {
    static_cast<Values*>(data)->toggleLogging();
}

void Values::sliderMoved(Fl_Widget*, void* data) {
    static_cast<Values*>(data)->applyRefreshInterval();
}

void Values::getOncePressed(Fl_Widget*, void* data) {
    const auto* values = static_cast<Values*>(data);
    // Without a sendCallback the button does nothing.
    if (values->sendCallback) {
        values->sendCallback();
    }
}

} // namespace quarn::gui
