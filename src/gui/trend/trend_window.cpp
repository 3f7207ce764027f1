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

namespace quarn::gui {

namespace {

constexpr int leftMargin = 80; // vertical scale labels
constexpr int rightMargin = 10;
constexpr int axisHeight = 36; // time labels, and the date below them
constexpr Fl_Color curveColours[] = {FL_BLUE,         FL_DARK_RED,  FL_DARK_GREEN,
                                     FL_DARK_MAGENTA, FL_DARK_CYAN, FL_DARK_YELLOW};

// "name [unit]", or the name alone; with the labels' prefix ("k", "M") before the unit, or
// "[k]" alone for a quantity without unit.
std::string titleOf(const polling::TrendQuantity& quantity, const char* prefix = "") {
    std::string title = quantity.name;
    if (!quantity.unit.empty() || *prefix != '\0') {
        title.append(" [").append(prefix).append(quantity.unit).append("]");
    }
    return title;
}

// The value labels left of a strip, each with its grid line across the strip.
template <class ValueY>
void drawValueLabels(const polling::AxisLabels& labels, int X, int plotX, int plotW,
                     const ValueY& valueY) {
    fl_font(FL_HELVETICA, 11);
    for (std::size_t i = 0; i < labels.values.size(); ++i) {
        const int y = valueY(labels.values[i]);
        fl_color(fl_rgb_color(220, 220, 220));
        fl_line(plotX + 1, y, plotX + plotW - 2, y);
        fl_color(FL_BLACK);
        fl_draw(labels.texts[i].c_str(), X, y - 7, leftMargin - 4, 14, FL_ALIGN_RIGHT, nullptr, 0);
    }
}

std::string valueText(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

// The start of the span shown up to `to`: `span` ms back (0: everything), but not before the
// oldest value held, so that a history shorter than the span fills the width.
std::int64_t spanStart(std::int64_t oldest, std::int64_t to, std::int64_t span) {
    return span == 0 ? oldest : std::max(oldest, to - span);
}

// Time label steps, ms.
constexpr std::int64_t timeSteps[] = {1000,     2000,     5000,     10000,     15000,
                                      30000,    60000,    120000,   300000,    600000,
                                      900000,   1800000,  3600000,  7200000,   10800000,
                                      21600000, 43200000, 86400000, 172800000, 604800000};

// Local time zone offset of a wall time, ms, so that labels fall on whole local hours.
std::int64_t localOffsetMs(std::int64_t ms) {
    const std::string hours = localTimeText(ms * 1000, "%z"); // +0100
    if (hours.size() != 5) {
        return 0;
    }
    const int sign = hours[0] == '-' ? -1 : 1;
    const int h = (hours[1] - '0') * 10 + (hours[2] - '0');
    const int m = (hours[3] - '0') * 10 + (hours[4] - '0');
    return sign * (h * 3600000LL + m * 60000LL);
}

} // namespace

std::string savedTimeText(const polling::Trends& trends, std::int64_t ms) {
    if (!trends.clockTime) {
        return trendTimeText(trends.ownTime(ms), false);
    }
    char milliseconds[8];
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
    const std::int64_t s = ms / 1000;
    char text[40];
    std::snprintf(text, sizeof text, "%02lldh:%02lldm:%02llds", static_cast<long long>(s / 3600),
                  static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60));
    return text;
}

TrendPlot::TrendPlot(int x, int y, int w, int h, TrendWindow& owner)
    : Fl_Widget(x, y, w, h), window(owner) {}

void TrendPlot::draw() {
    drawAt(x(), y(), w(), h());
}

void TrendPlot::drawAt(int X, int Y, int W, int H) {
    fl_push_clip(X, Y, W, H);
    fl_color(FL_WHITE);
    fl_rectf(X, Y, W, H);
    const polling::Trends& source = window.source();
    const std::vector<std::uint8_t>& shown = window.shownKeys();
    fl_font(FL_HELVETICA, 12);
    const int plotX = X + leftMargin;
    const int plotW = std::max(W - leftMargin - rightMargin, 10);
    const int stripsH = H - axisHeight;
    if (shown.empty()) {
        fl_color(FL_DARK3);
        fl_draw(window.showingLog
                    ? "No column shown."
                    : "Double-click a value on the Values or Statices tab to show its trend.",
                X, Y, W, stripsH, FL_ALIGN_CENTER, nullptr, 0);
        fl_pop_clip();
        return;
    }
    std::int64_t from = 0;
    std::int64_t to = 0;
    window.viewRange(from, to);
    const int count = static_cast<int>(shown.size());
    const int stripH = stripsH / count;
    columns.resize(static_cast<std::size_t>(plotW));
    const bool clock = source.clockTime;
    std::int64_t cursorTime = 0;
    const bool cursor = window.cursorX >= 0 && window.cursorX < plotW;
    if (cursor) {
        cursorTime = from + static_cast<std::int64_t>(static_cast<double>(to - from) *
                                                      window.cursorX / plotW);
    }

    // Time grid positions.
    const std::int64_t span = to - from;
    std::int64_t step = timeSteps[std::size(timeSteps) - 1];
    for (std::int64_t s : timeSteps) {
        if (static_cast<double>(s) / static_cast<double>(span) * plotW >= 90.0) {
            step = s;
            break;
        }
    }
    const std::int64_t offset = clock ? localOffsetMs(to) : 0;
    const std::int64_t firstTick = ((from + offset) / step + 1) * step - offset;
    const auto timeX = [&](std::int64_t t) {
        return plotX +
               static_cast<int>(static_cast<double>(t - from) / static_cast<double>(span) * plotW);
    };

    for (int strip = 0; strip < count; ++strip) {
        const polling::TrendQuantity* quantity =
            source.find(shown[static_cast<std::size_t>(strip)]);
        if (quantity == nullptr) {
            continue;
        }
        const int top = Y + strip * stripH;
        const int curveTop = top + 18;
        const int curveH = std::max(stripH - 24, 4);
        polling::reduceToColumns(quantity->history, from, to, columns);
        double low = 0;
        double high = 0;
        bool any = false;
        for (const polling::TrendColumn& c : columns) {
            if (c.hasValue) {
                low = any ? std::min(low, c.min) : c.min;
                high = any ? std::max(high, c.max) : c.max;
                any = true;
            }
        }
        if (!any || high - low < 1e-12) {
            const double pad = std::max(std::abs(high) * 0.05, 1.0);
            low -= pad;
            high += pad;
        } else {
            const double pad = (high - low) * 0.08;
            low -= pad;
            high += pad;
        }
        const auto valueY = [&](double v) {
            return curveTop + curveH - static_cast<int>((v - low) / (high - low) * curveH);
        };
        // Frame, grid and scale.
        fl_color(fl_rgb_color(245, 245, 245));
        fl_rectf(plotX, curveTop, plotW, curveH);
        fl_color(FL_GRAY);
        fl_rect(plotX, curveTop, plotW, curveH);
        const polling::AxisLabels labels = polling::axisLabels(low, high, std::max(curveH / 30, 1));
        drawValueLabels(labels, X, plotX, plotW, valueY);
        fl_color(fl_rgb_color(220, 220, 220));
        for (std::int64_t t = firstTick; t < to; t += step) {
            fl_line(timeX(t), curveTop + 1, timeX(t), curveTop + curveH - 2);
        }
        // Name and unit above the strip.
        const Fl_Color colour =
            curveColours[static_cast<std::size_t>(strip) % std::size(curveColours)];
        fl_font(FL_HELVETICA_BOLD, 12);
        fl_color(colour);
        const std::string title = titleOf(*quantity, labels.prefix);
        fl_draw(title.c_str(), plotX, top, plotW, 18, FL_ALIGN_LEFT, nullptr, 0);
        // The curve: per column its range, joined to the column before unless a gap lies
        // between.
        fl_push_clip(plotX, curveTop, plotW, curveH);
        fl_line_style(FL_SOLID, 1);
        int previousX = -1;
        double previousLast = 0;
        for (int i = 0; i < plotW; ++i) {
            const polling::TrendColumn& c = columns[static_cast<std::size_t>(i)];
            const int x = plotX + i;
            if (c.hasGap) {
                fl_color(fl_rgb_color(255, 200, 200));
                fl_line(x, curveTop + curveH - 4, x, curveTop + curveH - 1);
            }
            if (!c.hasValue) {
                continue;
            }
            fl_color(colour);
            if (c.joinedToPrevious && previousX >= 0) {
                // A value holds until the next one comes (what the cursor reports): across at
                // the old value, then up or down to the new one.
                fl_line(previousX, valueY(previousLast), x, valueY(previousLast));
                fl_line(x, valueY(previousLast), x, valueY(c.first));
            }
            fl_line(x, valueY(c.min), x, valueY(c.max));
            if (!c.joinedToPrevious) {
                // Where a curve starts again, and a value alone between gaps, a dot.
                fl_rectf(x - 1, valueY(c.first) - 1, 3, 3);
            }
            previousX = x;
            previousLast = c.last;
        }
        fl_pop_clip();
        // The value under the cursor.
        if (cursor) {
            double v = 0;
            const bool held = quantity->history.valueAt(cursorTime, v);
            const std::string text = held ? valueText(v) + " " + quantity->unit : "(no value)";
            fl_font(FL_HELVETICA_BOLD, 12);
            const int textW = static_cast<int>(fl_width(text.c_str())) + 8;
            int tx = plotX + window.cursorX + 6;
            if (tx + textW > plotX + plotW) {
                tx = plotX + window.cursorX - 6 - textW;
            }
            fl_color(FL_WHITE);
            fl_rectf(tx, curveTop + 2, textW, 16);
            fl_color(colour);
            fl_draw(text.c_str(), tx + 4, curveTop + 2, textW, 16, FL_ALIGN_LEFT, nullptr, 0);
        }
    }

    // The time axis: clock time, and the date below the first label and where it changes.
    const int axisY = Y + count * stripH;
    fl_font(FL_HELVETICA, 11);
    std::string previousDate;
    for (std::int64_t t = firstTick; t < to; t += step) {
        const int x = timeX(t);
        fl_color(FL_BLACK);
        fl_line(x, axisY, x, axisY + 4);
        const std::string label = trendTimeText(clock ? t : source.ownTime(t), clock);
        fl_draw(label.c_str(), x - 45, axisY + 4, 90, 14, FL_ALIGN_CENTER, nullptr, 0);
        if (clock) {
            const std::string date = localTimeText(t * 1000, "%Y-%m-%d");
            if (date != previousDate) {
                fl_draw(date.c_str(), x - 45, axisY + 18, 90, 14, FL_ALIGN_CENTER, nullptr, 0);
                previousDate = date;
            }
        }
    }
    // The stretch being dragged, and the cursor with its time.
    if (dragFrom >= 0 && dragTo >= 0) {
        fl_color(FL_DARK3);
        fl_line_style(FL_DOT, 1);
        fl_rect(plotX + std::min(dragFrom, dragTo), Y, std::abs(dragTo - dragFrom) + 1, axisY - Y);
        fl_line_style(0);
    }
    // Each reset of the device's operating time: a new stretch of the axis, marked and named.
    for (std::size_t i = 0; i < source.stretches.size(); ++i) {
        const std::int64_t start = source.stretches[i].start;
        if (start < from || start > to) {
            continue;
        }
        const int x = timeX(start);
        fl_color(FL_DARK_RED);
        fl_line_style(FL_DASH, 1);
        fl_line(x, Y, x, axisY);
        fl_line_style(0);
        fl_font(FL_HELVETICA, 11);
        const std::string label = "reset " + std::to_string(i + 1);
        fl_draw(label.c_str(), x + 3, Y + 2, 80, 14, FL_ALIGN_LEFT, nullptr, 0);
    }
    if (cursor) {
        const int x = plotX + window.cursorX;
        fl_color(FL_RED);
        fl_line(x, Y, x, axisY);
        std::string label = trendTimeText(clock ? cursorTime : source.ownTime(cursorTime), clock,
                                          "%Y-%m-%d %H:%M:%S");
        if (const std::size_t stretch =
                source.stretches.empty() ? 0 : source.stretchAt(cursorTime)) {
            label += " after reset " + std::to_string(stretch);
        }
        fl_font(FL_HELVETICA_BOLD, 11);
        const int textW = static_cast<int>(fl_width(label.c_str())) + 8;
        const int tx = std::clamp(x - textW / 2, plotX, plotX + plotW - textW);
        fl_color(FL_YELLOW);
        fl_rectf(tx, axisY + 2, textW, 15);
        fl_color(FL_BLACK);
        fl_draw(label.c_str(), tx + 4, axisY + 2, textW, 15, FL_ALIGN_LEFT, nullptr, 0);
    }
    fl_line_style(0);
    fl_pop_clip();
}

int TrendPlot::handle(int event) {
    const int column = Fl::event_x() - x() - leftMargin;
    const int plotW = std::max(w() - leftMargin - rightMargin, 10);
    switch (event) {
    case FL_ENTER:
    case FL_MOVE:
        window.cursorX = column >= 0 && column < plotW ? column : -1;
        redraw();
        return 1;
    case FL_LEAVE:
        window.cursorX = -1;
        redraw();
        return 1;
    case FL_PUSH:
        dragFrom = std::clamp(column, 0, plotW - 1);
        dragTo = -1;
        return 1;
    case FL_DRAG:
        dragTo = std::clamp(column, 0, plotW - 1);
        window.cursorX = dragTo;
        redraw();
        return 1;
    case FL_RELEASE:
        if (dragFrom >= 0 && dragTo >= 0 && std::abs(dragTo - dragFrom) >= 3) {
            std::int64_t from = 0;
            std::int64_t to = 0;
            window.viewRange(from, to);
            const double perPixel = static_cast<double>(to - from) / plotW;
            const int a = std::min(dragFrom, dragTo);
            const int b = std::max(dragFrom, dragTo);
            window.zoomTo(from + static_cast<std::int64_t>(a * perPixel),
                          from + static_cast<std::int64_t>((b + 1) * perPixel));
        }
        dragFrom = dragTo = -1;
        redraw();
        return 1;
    default:
        return Fl_Widget::handle(event);
    }
}

TrendWindow::TrendWindow(polling::Trends& liveTrends)
    : FocusMarkedWindow(900, 620, "Ondrix trend"), live(&liveTrends) {
    spanChoice = new Fl_Choice(5, 8, 100, 25);
    for (const char* text : trendSpanTexts) {
        spanChoice->add(text);
    }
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
    controlRow = {{{spanChoice, spanChoice->w()},
                   {followButton, followButton->w()},
                   {removeMenu, removeMenu->w()},
                   {pictureButton, pictureButton->w()},
                   {dataButton, dataButton->w()},
                   {openButton, openButton->w()},
                   {liveButton, liveButton->w()}}};
    alertBadLog = [](const std::string& message) { fl_alert("%s", message.c_str()); };
    changed();
}

void TrendWindow::changed() {
    titleText = showingLog ? "Ondrix trend - " + logName : "Ondrix trend";
    if (showingLog && !logNote.empty()) {
        titleText += " (" + logNote + ")";
    }
    if (reader) {
        titleText += " - reading " + fileNameOf(readerPath) + " " +
                     std::to_string(std::max(shownProgress, 0)) + " %";
    }
    label(titleText.c_str());
    removeMenu->clear();
    removeTexts.clear();
    const std::vector<std::uint8_t>& keys = shownKeys();
    for (std::uint8_t key : keys) {
        const polling::TrendQuantity* q = source().find(key);
        removeTexts.push_back(q != nullptr ? q->name : "?");
    }
    for (std::size_t i = 0; i < removeTexts.size(); ++i) {
        // The names are the program's own and hold no '/'.
        removeMenu->add(
            literalMenuText(removeTexts[i]).c_str(), 0,
            [](Fl_Widget* w, void* data) {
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
    liveButton->activate();
    if (!showingLog) {
        liveButton->deactivate();
    }
    plot->redraw();
}

void TrendWindow::addLive(std::uint8_t key) {
    if (showingLog) {
        showingLog = false;
        following = true;
    }
    if (std::find(liveShown.begin(), liveShown.end(), key) == liveShown.end() &&
        live->find(key) != nullptr) {
        liveShown.push_back(key);
    }
    changed();
    show();
}

void TrendWindow::remove(std::size_t strip) {
    std::vector<std::uint8_t>& keys = showingLog ? logShown : liveShown;
    if (strip < keys.size()) {
        keys.erase(keys.begin() + static_cast<std::ptrdiff_t>(strip));
    }
    changed();
}

void TrendWindow::pass(const polling::Pass& p) {
    if (reader) {
        loadStep();
    }
    const std::int64_t now = p.now;
    if (!shown() || now - lastRedraw < 500000) {
        return;
    }
    const bool moving = !showingLog && following && !liveShown.empty();
    if (!moving && source().version == drawnVersion) {
        return;
    }
    wallMs = p.wallMicros / 1000;
    drawnVersion = source().version;
    lastRedraw = now;
    plot->redraw();
}

std::int64_t TrendWindow::nextDue() {
    if (reader) {
        return 0; // the file being read goes on at the next pass
    }
    const bool moving = !showingLog && following && !liveShown.empty();
    if (!shown() || (!moving && source().version == drawnVersion)) {
        return protocol::neverDue;
    }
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
        newest = std::max(newest, wallMs);
        oldest = any ? oldest : newest;
    }
    to = newest;
    const std::int64_t span = trendSpans[std::clamp(spanChoice->value(), 0, 4)];
    from = spanStart(oldest, to, span);
    if (to - from < 1000) {
        from = to - 1000;
    }
}

void TrendWindow::zoomTo(std::int64_t from, std::int64_t to) {
    following = false;
    viewFrom = from;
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
    make_current();
    Fl_Offscreen offscreen = fl_create_offscreen(w, h);
    fl_begin_offscreen(offscreen);
    plot->drawAt(0, 0, w, h);
    unsigned char* pixels = fl_read_image(nullptr, 0, 0, w, h);
    fl_end_offscreen();
    fl_delete_offscreen(offscreen);
    std::vector<unsigned char> rgb;
    if (pixels != nullptr) {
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
    errno = 0;
    if (rgb.empty() ||
        fl_write_png(path->c_str(), reinterpret_cast<const char*>(rgb.data()), w, h, 3) != 0) {
        const polling::WriteResult failed{errno != 0 ? errno : polling::unknownWriteError};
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
        text.append(";").append(titleOf(*q));
    }
    std::vector<std::size_t> next;
    for (const polling::TrendQuantity* q : quantities) {
        next.push_back(q->history.lowerBound(from));
    }
    for (;;) {
        std::int64_t t = INT64_MAX;
        for (std::size_t i = 0; i < quantities.size(); ++i) {
            const polling::ValueHistory& h = quantities[i]->history;
            if (next[i] < h.size() && h[next[i]].time <= to) {
                t = std::min(t, h[next[i]].time);
            }
        }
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
    return path && openLogFile(*path);
}

bool TrendWindow::openLogFile(const std::string& path) {
    startLog(path);
    while (!loadStep(std::size_t{64} << 20)) {
    }
    return lastOpenOk;
}

void TrendWindow::startLog(const std::string& path) {
    closeReader();
    readerPath = path;
    readerFile = platform::openForReading(path);
    reader = std::make_unique<polling::CsvLogReader>(path, readerFile);
    shownProgress = -1;
    loadStep(0);
}

void TrendWindow::closeReader() {
    reader.reset();
    if (readerFile != nullptr) {
        std::fclose(readerFile);
        readerFile = nullptr;
    }
}

void TrendWindow::resize(int x, int y, int w, int h) {
    Fl_Double_Window::resize(x, y, w, h);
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
        if (cx > gap && cx + cw > w() - gap) {
            cx = gap;
            cy += rowStep;
        }
        control->resize(cx, cy, cw, rowH);
        cx += cw + gap;
    }
    const int top = cy + plotTop - 8;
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
        if (percent != shownProgress) {
            shownProgress = percent;
            changed();
        }
        return false;
    }
    polling::CsvLogResult result = std::move(reader->result);
    closeReader();
    const std::string path = readerPath;
    lastOpenOk = showResult(std::move(result), path);
    changed();
    return true;
}

bool TrendWindow::showResult(polling::CsvLogResult result, const std::string& path) {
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
        for (std::size_t i = 0; i < q.history.size() && !any; ++i) {
            any = !q.history[i].isGap();
        }
        if (any) {
            logShown.push_back(q.key);
        }
    }
    showingLog = true;
    following = true;
    spanChoice->value(4); // everything
    show();
    return true;
}

} // namespace quarn::gui
