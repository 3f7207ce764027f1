/*
 * Implements the trend window: it builds the control row and the plot, keeps the title, the Remove
 * menu and the Live button in step with what is shown through changed(), and works out the time
 * span drawn. source() and shownKeys() pick the live or the log state by showingLog, so every
 * method works on one view at a time. Polling passes drive both the throttled redraws and the
 * stepwise reading of an opened CSV log. A finished read goes through showResult into the log
 * trends and switches the window to them. Saving draws the plot offscreen into a PNG, or merges
 * the shown histories by time into a semicolon-separated CSV.
 */
#include "trend_window.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>

#include <FL/Fl.H>
#include <FL/Fl_PNG_Image.H>
#include <FL/fl_ask.H>
#include <FL/fl_draw.H>

#include "gui/label_text.hpp"
#include "gui/monitoring/log_files.hpp"
#include "inverter/decimal.hpp"
#include "platform/files.hpp"
#include "protocol/due.hpp"
#include "trends/axis_labels.hpp"
#include "trends/csv_log.hpp"
#include "trends/plot_scale.hpp"

namespace quarn::gui {

namespace {

// The start of the span shown up to `to`: `span` ms back (0: everything), but not before the
// oldest value held, so that a history shorter than the span fills the width.
std::int64_t spanStart(std::int64_t oldest, std::int64_t to, std::int64_t span) {
    // Example: oldest 1000, to 400000 and span 300000 give max(1000, 100000) = 100000; span 0
    // gives 1000, the oldest value.
    return span == 0 ? oldest : std::max(oldest, to - span);
}

} // namespace

std::string savedTimeText(const polling::Trends& trends, std::int64_t ms) {
    if (!trends.clockTime) {
        // Without clock time the ms go through ownTime and are printed as an operating time.
        return trendTimeText(trends.ownTime(ms), false);
    }
    char milliseconds[8];
    // The double modulo keeps the milliseconds in 0..999 for negative times too: -250 gives (-250
    // + 1000) % 1000 = 750.
    std::snprintf(milliseconds, sizeof milliseconds, ".%03d",
                  static_cast<int>(((ms % 1000) + 1000) % 1000));
    return localTimeText(ms * 1000, "%Y-%m-%d %H:%M:%S") + milliseconds;
}

std::string savedValueText(double value, int decimals) {
    return polling::decimalsText(value, decimals);
}

static std::string fileNameOf(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string trendTimeText(std::int64_t ms, bool clock, const char* clockFormat) {
    if (clock) {
        return localTimeText(ms * 1000, clockFormat);
    }
    // Example: 3723500 ms gives s = 3723, printed "01h:02m:03s"; hours are not wrapped, so 100 h
    // or more prints more digits.
    const std::int64_t s = ms / 1000;
    char text[40];
    std::snprintf(text, sizeof text, "%02lldh:%02lldm:%02llds", static_cast<long long>(s / 3600),
                  static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60));
    return text;
}

TrendWindow::TrendWindow(polling::Trends& liveTrends)
    : FocusMarkedWindow(900, 620, "Ondrix trend"), live(&liveTrends) {
    spanChoice = new Fl_Choice(5, 8, 100, 25);
    for (const char* text : trendSpanTexts) {
        spanChoice->add(text);
    }
    // Index 1 of trendSpanTexts, "30 min", is the span at start.
    spanChoice->value(1);
    spanChoice->tooltip("The time span shown, up to the newest value");
    spanChoice->callback([](Fl_Widget*, void* data) { static_cast<TrendWindow*>(data)->follow(); },
                         this);
    followButton = new Fl_Button(110, 8, 95, 25, "Follow newest");
    followButton->tooltip("Back to the newest values after a zoom");
    followButton->callback(
        [](Fl_Widget*, void* data) { static_cast<TrendWindow*>(data)->follow(); }, this);
    removeMenu = new Fl_Menu_Button(210, 8, 85, 25, "Remove");
    removeMenu->tooltip("Remove a quantity from the window");
    pictureButton = new Fl_Button(300, 8, 95, 25, "Save picture");
    pictureButton->callback(
        [](Fl_Widget*, void* data) { static_cast<TrendWindow*>(data)->savePicture(); }, this);
    dataButton = new Fl_Button(400, 8, 80, 25, "Save data");
    dataButton->tooltip("The shown quantities over the shown span as a CSV file");
    dataButton->callback(
        [](Fl_Widget*, void* data) { static_cast<TrendWindow*>(data)->saveData(); }, this);
    openButton = new Fl_Button(485, 8, 110, 25, "Open csv log...");
    openButton->tooltip("Show a CSV log written by the Values tab's logging");
    openButton->callback([](Fl_Widget*, void* data) { static_cast<TrendWindow*>(data)->openLog(); },
                         this);
    liveButton = new Fl_Button(600, 8, 90, 25, "Live values");
    liveButton->tooltip("Back from the opened log to the live values");
    liveButton->callback(
        [](Fl_Widget*, void* data) { static_cast<TrendWindow*>(data)->showLive(); }, this);
    liveButton->deactivate();
    plot = new TrendPlot(5, plotTop, 890, 575, *this);
    end();
    resizable(plot);
    // The widths as made are kept here so that layOut can re-place the controls at those widths.
    controlRow = {{{spanChoice, spanChoice->w()},
                   {followButton, followButton->w()},
                   {removeMenu, removeMenu->w()},
                   {pictureButton, pictureButton->w()},
                   {dataButton, dataButton->w()},
                   {openButton, openButton->w()},
                   {liveButton, liveButton->w()}}};
    alertBadLog = [](const std::string& message) { fl_alert("%s", message.c_str()); };
    // Sets the title and the empty, deactivated Remove menu before anything is shown.
    changed();
}

void TrendWindow::changed() {
    // titleText is a member because an FLTK label keeps the pointer rather than a copy, so the
    // text must outlive this call.
    titleText = showingLog ? "Ondrix trend - " + logName : "Ondrix trend";
    if (showingLog && !logNote.empty()) {
        titleText += " (" + logNote + ")";
    }
    if (reader) {
        // shownProgress is -1 before the first step, hence the max with 0.
        titleText += " - reading " + fileNameOf(readerPath) + " " +
                     std::to_string(std::max(shownProgress, 0)) + " %";
    }
    label(titleText.c_str());
    removeMenu->clear();
    removeTexts.clear();
    const std::vector<std::uint8_t>& keys = shownKeys();
    for (std::uint8_t key : keys) {
        const polling::TrendQuantity* q = source().find(key);
        // A key the source no longer holds still gets an entry, named "?", so that menu indices
        // stay equal to strip indices.
        removeTexts.push_back(q != nullptr ? q->name : "?");
    }
    for (std::size_t i = 0; i < removeTexts.size(); ++i) {
        // The names are the program's own and hold no '/'.
        removeMenu->add(
            literalMenuText(removeTexts[i]).c_str(), 0,
            [](Fl_Widget* w, void* data) {
                // The item's user data is the strip index, and the widget's window is this
                // TrendWindow.
                static_cast<TrendWindow*>(w->window())
                    ->remove(reinterpret_cast<std::uintptr_t>(data));
            },
            reinterpret_cast<void*>(static_cast<std::uintptr_t>(i)));
    }
    if (keys.empty()) {
        removeMenu->deactivate();
    } else {
        removeMenu->activate();
    }
    // Net effect: the Live button is active only while a log is shown.
    liveButton->activate();
    if (!showingLog) {
        liveButton->deactivate();
    }
    plot->redraw();
}

void TrendWindow::addLive(std::uint8_t key) {
    // Adding a live quantity leaves a shown log and goes back to following the live values.
    if (showingLog) {
        showingLog = false;
        following = true;
    }
    // A key already shown or unknown to the live store adds no strip, so adding twice keeps one.
    if (std::find(liveShown.begin(), liveShown.end(), key) == liveShown.end() &&
        live->find(key) != nullptr) {
        liveShown.push_back(key);
    }
    changed();
    show();
}

void TrendWindow::remove(std::size_t strip) {
    std::vector<std::uint8_t>& keys = showingLog ? logShown : liveShown;
    // An out-of-range index removes nothing, but the menu and title are still rebuilt.
    if (strip < keys.size()) {
        keys.erase(keys.begin() + static_cast<std::ptrdiff_t>(strip));
    }
    changed();
}

void TrendWindow::pass(const polling::Pass& p) {
    if (reader) {
        // Reading an opened log goes on by one default-sized step on every pass, shown or not.
        loadStep();
    }
    const std::int64_t now = p.now;
    // now is monotonic µs, so 500000 limits redraws to two a second.
    if (!shown() || now - lastRedraw < 500000) {
        return;
    }
    // A live view that follows the newest value scrolls with the wall clock, so it redraws even
    // when no new value came.
    const bool moving = !showingLog && following && !liveShown.empty();
    if (!moving && source().version == drawnVersion) {
        return;
    }
    // wallMs is updated only on a redraw, so the live axis end moves in half-second steps.
    wallMs = p.wallMicros / 1000;
    drawnVersion = source().version;
    lastRedraw = now;
    plot->redraw();
}

std::int64_t TrendWindow::nextDue() {
    if (reader) {
        // 0 asks for a pass right away, so the file keeps being read without waiting.
        return 0; // the file being read goes on at the next pass
    }
    const bool moving = !showingLog && following && !liveShown.empty();
    if (!shown() || (!moving && source().version == drawnVersion)) {
        return protocol::neverDue;
    }
    // Example: lastRedraw 2000000 µs gives 2500000, the same moment the throttle in pass lets
    // through.
    return lastRedraw + 500000;
}

void TrendWindow::viewRange(std::int64_t& from, std::int64_t& to) const {
    if (!following) {
        from = viewFrom;
        to = viewTo;
        return;
    }
    const polling::Trends& trends = source();
    std::int64_t oldest = 0;
    std::int64_t newest = 0;
    const bool any = trends.timeRange(oldest, newest);
    if (!showingLog) {
        // The live axis ends at the wall time; with no points at all the span starts at that time
        // too and is widened below.
        newest = std::max(newest, wallMs);
        oldest = any ? oldest : newest;
    }
    to = newest;
    // The clamp keeps the index inside trendSpans; index 4 has span 0, meaning everything held.
    const std::int64_t span = trendSpans[std::clamp(spanChoice->value(), 0, 4)];
    from = spanStart(oldest, to, span);
    // The span is at least one second wide: a single point at t gives from = t - 1000.
    if (to - from < 1000) {
        from = to - 1000;
    }
}

void TrendWindow::zoomTo(std::int64_t from, std::int64_t to) {
    following = false;
    viewFrom = from;
    // The zoomed span is at least 1 ms wide, even when the drag ended at or before its start.
    viewTo = std::max(to, from + 1);
    plot->redraw();
}

void TrendWindow::follow() {
    following = true;
    plot->redraw();
}

void TrendWindow::showLive() {
    showingLog = false;
    following = true;
    changed();
}

std::vector<unsigned char> TrendWindow::pictureRgb(int& w, int& h) {
    w = plot->w();
    h = plot->h();
    // The window's context must be current before an offscreen buffer is made for it.
    make_current();
    Fl_Offscreen offscreen = fl_create_offscreen(w, h);
    fl_begin_offscreen(offscreen);
    plot->drawAt(0, 0, w, h);
    // With a null buffer fl_read_image allocates one, freed with delete[] below; it is read while
    // the offscreen buffer is still the target.
    unsigned char* pixels = fl_read_image(nullptr, 0, 0, w, h);
    fl_end_offscreen();
    fl_delete_offscreen(offscreen);
    std::vector<unsigned char> rgb;
    if (pixels != nullptr) {
        // Three bytes per pixel, rows of w pixels: a 890x575 plot gives 1535250 bytes.
        rgb.assign(pixels, pixels + static_cast<std::size_t>(w) * h * 3);
        delete[] pixels;
    }
    return rgb;
}

bool TrendWindow::savePicture() {
    const std::string preset =
        "ondrix-trend-" + localTimeText(wallMs * 1000, fileNameTimeFormat) + ".png";
    const std::optional<std::string> path =
        choosePicturePath({"Save trend picture", "PNG\t*.png\n", preset, "trend-picture"});
    if (!path) {
        return false;
    }
    int w = 0;
    int h = 0;
    const std::vector<unsigned char> rgb = pictureRgb(w, h);
    // errno is cleared so that a code left by the PNG write can be told from an old one; with
    // none, unknownWriteError stands in.
    errno = 0;
    if (rgb.empty() ||
        fl_write_png(path->c_str(), reinterpret_cast<const char*>(rgb.data()), w, h, 3) != 0) {
        const polling::WriteResult failed{errno != 0 ? errno : polling::unknownWriteError};
        // The part of the file that was written is removed before the alert.
        platform::removeFile(*path);
        alertWriteFailure(*path, failed);
        return false;
    }
    return true;
}

bool TrendWindow::saveData() {
    const polling::Trends& trends = source();
    std::int64_t from = 0;
    std::int64_t to = 0;
    // The data covers the same span the plot draws, zoomed or following.
    viewRange(from, to);
    std::vector<const polling::TrendQuantity*> quantities;
    for (std::uint8_t key : shownKeys()) {
        if (const polling::TrendQuantity* q = trends.find(key)) {
            quantities.push_back(q);
        }
    }
    const std::string preset =
        "ondrix-trend-" + localTimeText(wallMs * 1000, fileNameTimeFormat) + ".csv";
    const std::optional<std::string> path =
        chooseDataPath({"Save trend data", "CSV\t*.csv\n", preset, "trend-data"});
    if (!path) {
        return false;
    }
    // One line per moment (to the millisecond) at which any shown quantity has a point; a field
    // is blank where that quantity has no point at that moment and "----" where its value was
    // lost. "Open csv log" reads the file back.
    std::string text = "Time";
    for (const polling::TrendQuantity* q : quantities) {
        text.append(";").append(polling::trendTitle(*q));
    }
    // next[i] is quantity i's cursor into its history, starting at its first point at or after
    // `from`.
    std::vector<std::size_t> next;
    for (const polling::TrendQuantity* q : quantities) {
        next.push_back(q->history.lowerBound(from));
    }
    // Each round takes the earliest pending time not after `to` over all cursors. Example: A at
    // 100 and 200, B at 200 give a line at 100 with B blank, then a line at 200 with both.
    for (;;) {
        std::int64_t t = INT64_MAX;
        for (std::size_t i = 0; i < quantities.size(); ++i) {
            const polling::ValueHistory& h = quantities[i]->history;
            if (next[i] < h.size() && h[next[i]].time <= to) {
                t = std::min(t, h[next[i]].time);
            }
        }
        // INT64_MAX is left only when every cursor is at its history's end or past `to`.
        if (t == INT64_MAX) {
            break;
        }
        text.append("\n").append(savedTimeText(trends, t));
        for (std::size_t i = 0; i < quantities.size(); ++i) {
            const polling::ValueHistory& h = quantities[i]->history;
            text += ";";
            // Several points at one moment (a gap and the value after it): the last one holds.
            bool any = false;
            polling::TrendPoint last{};
            while (next[i] < h.size() && h[next[i]].time == t) {
                last = h[next[i]];
                any = true;
                ++next[i];
            }
            if (any) {
                text += last.isGap() ? "----" : savedValueText(last.value, quantities[i]->decimals);
            }
        }
    }
    if (const polling::WriteResult written = writeLine(*path, false, text); !written) {
        alertWriteFailure(*path, written);
        return false;
    }
    return true;
}

bool TrendWindow::openLog() {
    const std::optional<std::string> path =
        chooseLogPath({"Open csv log", "CSV\t*.csv\n", "", "trend-open"});
    // A cancelled dialog gives false without touching the view.
    return path && openLogFile(*path);
}

bool TrendWindow::openLogFile(const std::string& path) {
    startLog(path);
    // Steps of 64 MiB until the reader is done, all within this call.
    while (!loadStep(std::size_t{64} << 20)) {
    }
    // lastOpenOk is set by the step that finished the read.
    return lastOpenOk;
}

void TrendWindow::startLog(const std::string& path) {
    // Any read still under way is dropped before the new one starts.
    closeReader();
    readerPath = path;
    readerFile = platform::openForReading(path);
    reader = std::make_unique<polling::CsvLogReader>(path, readerFile);
    // -1 makes sure the first reported percent differs and so updates the title.
    shownProgress = -1;
    // A first step of 0 bytes lets the reader report at once: the title shows the reading, or the
    // result is shown if the reader is already done.
    loadStep(0);
}

void TrendWindow::closeReader() {
    // The reader is destroyed before the file it reads is closed.
    reader.reset();
    if (readerFile != nullptr) {
        std::fclose(readerFile);
        readerFile = nullptr;
    }
}

void TrendWindow::resize(int x, int y, int w, int h) {
    Fl_Double_Window::resize(x, y, w, h);
    // layOut runs after the base resize because it places the controls by the new w() and h().
    layOut();
}

void TrendWindow::layOut() {
    // The controls keep their widths and wrap to a second row in a narrow window; the plot takes
    // the rest.
    constexpr int gap = 5;
    constexpr int rowH = 25;
    constexpr int rowStep = 30;
    int cx = gap;
    int cy = 8;
    for (const auto& [control, cw] : controlRow) {
        // A control wraps only if it is not first in its row. Example: at width 500 the sixth
        // control would end at 485 + 110 = 595 > 495, so it moves to x 5, y 38.
        if (cx > gap && cx + cw > w() - gap) {
            cx = gap;
            cy += rowStep;
        }
        control->resize(cx, cy, cw, rowH);
        cx += cw + gap;
    }
    // top is 40 for one row of controls and 70 for two.
    const int top = cy + plotTop - 8;
    // The max with 1 keeps the plot's size positive in a tiny window.
    plot->resize(gap, top, std::max(w() - 2 * gap, 1), std::max(h() - top - gap, 1));
    redraw();
}

TrendWindow::~TrendWindow() {
    closeReader();
}

bool TrendWindow::loadStep(std::size_t bytes) {
    if (!reader) {
        return true;
    }
    if (!reader->step(bytes)) {
        const int percent = static_cast<int>(reader->progress() * 100.0);
        // The title is rebuilt only when the whole percent changes, not on every step.
        if (percent != shownProgress) {
            shownProgress = percent;
            changed();
        }
        return false;
    }
    // The result is moved out before closeReader destroys the reader that holds it.
    polling::CsvLogResult result = std::move(reader->result);
    closeReader();
    const std::string path = readerPath;
    lastOpenOk = showResult(std::move(result), path);
    changed();
    return true;
}

bool TrendWindow::showResult(polling::CsvLogResult result, const std::string& path) {
    // A refused file raises the alert and leaves the current view as it was.
    if (!result.ok) {
        alertBadLog("Could not show the csv log: " + result.message);
        return false;
    }
    log = std::make_unique<polling::Trends>(std::move(result.trends));
    logName = fileNameOf(path);
    logNote = result.note;
    logShown.clear();
    for (const polling::TrendQuantity& q : log->quantities) {
        bool any = false;
        // Only quantities with at least one point that is not a gap get a strip.
        for (std::size_t i = 0; i < q.history.size() && !any; ++i) {
            any = !q.history[i].isGap();
        }
        if (any) {
            logShown.push_back(q.key);
        }
    }
    showingLog = true;
    following = true;
    // A log opens showing its whole span.
    spanChoice->value(4); // everything
    show();
    return true;
}

} // namespace quarn::gui
