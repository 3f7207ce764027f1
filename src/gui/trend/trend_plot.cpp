/*
 * Draws the trend window's plot and turns mouse events into a cursor and zoom requests. drawAt
 * stacks one strip per shown key above a time axis. For each strip it reduces the quantity's
 * history to one column per plot pixel, scales it, and draws the grid, title, curve and value at
 * the cursor. The time axis, drag rectangle, reset marks and cursor line go on top after all
 * strips. handle shares state with the owning TrendWindow: it writes window.cursorX, which drawAt
 * reads back. On release of a drag over at least 3 columns it calls zoomTo with the dragged span
 * of time. The columns vector is a member kept and reused from one draw to the next.
 */
#include "trend_window.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <span>

#include <FL/Fl.H>
#include <FL/fl_draw.H>

#include "gui/monitoring/log_files.hpp"
#include "trends/axis_labels.hpp"
#include "trends/plot_scale.hpp"

namespace quarn::gui {

namespace {

constexpr int leftMargin = 80; // vertical scale labels
constexpr int rightMargin = 10;
constexpr int axisHeight = 36; // time labels, and the date below them
// Strips take colours in turn, so the seventh strip is blue again.
constexpr Fl_Color curveColours[] = {FL_BLUE,         FL_DARK_RED,  FL_DARK_GREEN,
                                     FL_DARK_MAGENTA, FL_DARK_CYAN, FL_DARK_YELLOW};

// Local time zone offset of a wall time, ms, so that labels fall on whole local hours.
std::int64_t localOffsetMs(std::int64_t ms) {
    const std::string hours = localTimeText(ms * 1000, "%z"); // +0100
    // Anything but the five-character ±hhmm form is taken as offset 0.
    if (hours.size() != 5) {
        return 0;
    }
    const int sign = hours[0] == '-' ? -1 : 1;
    const int h = (hours[1] - '0') * 10 + (hours[2] - '0');
    const int m = (hours[3] - '0') * 10 + (hours[4] - '0');
    // "+0530" gives 5×3600000 + 30×60000 = 19800000 ms.
    return sign * (h * 3600000LL + m * 60000LL);
}

} // namespace

TrendPlot::TrendPlot(int x, int y, int w, int h, TrendWindow& owner)
    : Fl_Widget(x, y, w, h), window(owner) {}

void TrendPlot::draw() {
    drawAt(x(), y(), w(), h());
}

namespace {

// Where the plot's parts lie in the rectangle drawn into: the strips one above the other, the
// value labels left of them, the time axis below.
struct PlotArea {
    int X = 0, Y = 0, W = 0, H = 0;
    int plotX = 0; // the curves' left edge, right of the value labels
    int plotW = 0;
    int stripH = 0;
    int axisY = 0; // the time axis' top, below the strips
};

// One strip: its title row, and the curve's area below it.
struct StripArea {
    int top = 0;
    int curveTop = 0;
    int curveH = 0;
};

// Strip i starts i strip heights below the top. An 18-pixel title row comes first, and the curve
// keeps 6 pixels clear at the bottom but is never under 4. With stripH 100, curveTop is top + 18
// and curveH is 76.
StripArea stripArea(const PlotArea& area, int strip) {
    StripArea s;
    s.top = area.Y + strip * area.stripH;
    s.curveTop = s.top + 18;
    s.curveH = std::max(area.stripH - 24, 4);
    return s;
}

void drawNothingShown(const PlotArea& area, bool showingLog) {
    fl_color(FL_DARK3);
    fl_draw(showingLog ? "No column shown."
                       : "Double-click a value on the Values or Statices tab to show its trend.",
            area.X, area.Y, area.W, area.H - axisHeight, FL_ALIGN_CENTER, nullptr, 0);
}

// The strip's background and frame.
void drawStripFrame(const PlotArea& area, const StripArea& strip) {
    fl_color(fl_rgb_color(245, 245, 245));
    fl_rectf(area.plotX, strip.curveTop, area.plotW, strip.curveH);
    fl_color(FL_GRAY);
    fl_rect(area.plotX, strip.curveTop, area.plotW, strip.curveH);
}

// The value labels left of a strip, each with its grid line across the strip.
void drawValueGrid(const polling::AxisLabels& labels, const polling::ValueScale& scale,
                   const PlotArea& area, const StripArea& strip) {
    fl_font(FL_HELVETICA, 11);
    for (std::size_t i = 0; i < labels.values.size(); ++i) {
        // scale.y maps a value to a pixel row inside the curve area.
        const int y = scale.y(labels.values[i], strip.curveTop, strip.curveH);
        fl_color(fl_rgb_color(220, 220, 220));
        fl_line(area.plotX + 1, y, area.plotX + area.plotW - 2, y);
        fl_color(FL_BLACK);
        fl_draw(labels.texts[i].c_str(), area.X, y - 7, leftMargin - 4, 14, FL_ALIGN_RIGHT, nullptr,
                0);
    }
}

// A grid line across the strip at each time tick.
void drawTimeGrid(const polling::TimeScale& time, const PlotArea& area, const StripArea& strip) {
    fl_color(fl_rgb_color(220, 220, 220));
    // Ticks run from firstTick in steps of time.step while below time.to.
    for (std::int64_t t = time.firstTick; t < time.to; t += time.step) {
        const int x = area.plotX + time.x(t);
        fl_line(x, strip.curveTop + 1, x, strip.curveTop + strip.curveH - 2);
    }
}

// Name and unit above the strip.
void drawStripTitle(const std::string& title, Fl_Color colour, const PlotArea& area,
                    const StripArea& strip) {
    fl_font(FL_HELVETICA_BOLD, 12);
    fl_color(colour);
    fl_draw(title.c_str(), area.plotX, strip.top, area.plotW, 18, FL_ALIGN_LEFT, nullptr, 0);
}

// The strokes of a curve (polling::traceCurve) as FLTK lines in the strip.
struct CurvePen {
    const polling::ValueScale& scale;
    int plotX;
    StripArea strip;
    Fl_Color colour;

    int y(double value) const { return scale.y(value, strip.curveTop, strip.curveH); }
    // Marks the column with a short pale red tick at the strip's bottom.
    void gap(int column) const {
        const int x = plotX + column;
        fl_color(fl_rgb_color(255, 200, 200));
        fl_line(x, strip.curveTop + strip.curveH - 4, x, strip.curveTop + strip.curveH - 1);
    }
    // A step: level at the held value from fromColumn to column, then straight up or down to the
    // new value.
    void join(int fromColumn, double held, int column, double value) const {
        const int x = plotX + column;
        fl_color(colour);
        fl_line(plotX + fromColumn, y(held), x, y(held));
        fl_line(x, y(held), x, y(value));
    }
    // A column's spread from min to max, as one vertical line.
    void range(int column, double min, double max) const {
        fl_color(colour);
        fl_line(plotX + column, y(min), plotX + column, y(max));
    }
    void start(int column, double value) const { fl_rectf(plotX + column - 1, y(value) - 1, 3, 3); }
};

void drawCurve(std::span<const polling::TrendColumn> columns, const CurvePen& pen,
               const PlotArea& area) {
    // The clip keeps the strokes off the title row and the neighbouring strips.
    fl_push_clip(area.plotX, pen.strip.curveTop, area.plotW, pen.strip.curveH);
    fl_line_style(FL_SOLID, 1);
    polling::traceCurve(columns, pen);
    fl_pop_clip();
}

// The value under the cursor, right of it (left where it would not fit).
void drawCursorValue(const std::string& text, Fl_Color colour, int cursorX, const PlotArea& area,
                     const StripArea& strip) {
    fl_font(FL_HELVETICA_BOLD, 12);
    const int textW = static_cast<int>(fl_width(text.c_str())) + 8;
    // Flips to the cursor's left when the text would pass the plot's right edge. With plotW 600,
    // the cursor at 590 and a text 60 wide, it would end at 656, so it moves to plotX + 524.
    int tx = area.plotX + cursorX + 6;
    if (tx + textW > area.plotX + area.plotW) {
        tx = area.plotX + cursorX - 6 - textW;
    }
    fl_color(FL_WHITE);
    fl_rectf(tx, strip.curveTop + 2, textW, 16);
    fl_color(colour);
    fl_draw(text.c_str(), tx + 4, strip.curveTop + 2, textW, 16, FL_ALIGN_LEFT, nullptr, 0);
}

// The time axis: clock time, and the date below the first label and where it changes; the
// operating time of a device's log.
void drawTimeAxis(const polling::TimeScale& time, const polling::Trends& source,
                  const PlotArea& area) {
    const bool clock = source.clockTime;
    fl_font(FL_HELVETICA, 11);
    std::string previousDate;
    // Each tick gets a 90-pixel centred label. Without clock time, the label shows the device's
    // own time for that tick.
    for (std::int64_t t = time.firstTick; t < time.to; t += time.step) {
        const int x = area.plotX + time.x(t);
        fl_color(FL_BLACK);
        fl_line(x, area.axisY, x, area.axisY + 4);
        const std::string label = trendTimeText(clock ? t : source.ownTime(t), clock);
        fl_draw(label.c_str(), x - 45, area.axisY + 4, 90, 14, FL_ALIGN_CENTER, nullptr, 0);
        if (clock) {
            // The date is written under the first tick and again wherever the day changes between
            // ticks.
            const std::string date = localTimeText(t * 1000, "%Y-%m-%d");
            if (date != previousDate) {
                fl_draw(date.c_str(), x - 45, area.axisY + 18, 90, 14, FL_ALIGN_CENTER, nullptr, 0);
                previousDate = date;
            }
        }
    }
}

// The stretch being dragged (plot columns), dotted.
void drawDragStretch(int dragFrom, int dragTo, const PlotArea& area) {
    fl_color(FL_DARK3);
    fl_line_style(FL_DOT, 1);
    // The +1 takes in both end columns, so a drag from 10 to 13 is 4 pixels wide.
    fl_rect(area.plotX + std::min(dragFrom, dragTo), area.Y, std::abs(dragTo - dragFrom) + 1,
            area.axisY - area.Y);
    fl_line_style(0);
}

// Each reset of the device's operating time: a new stretch of the axis, marked and named.
void drawResets(const polling::TimeScale& time, const polling::Trends& source,
                const PlotArea& area) {
    for (std::size_t i = 0; i < source.stretches.size(); ++i) {
        const std::int64_t start = source.stretches[i].start;
        // Resets outside the view are skipped, and the labels count them from 1.
        if (start < time.from || start > time.to) {
            continue;
        }
        const int x = area.plotX + time.x(start);
        fl_color(FL_DARK_RED);
        fl_line_style(FL_DASH, 1);
        fl_line(x, area.Y, x, area.axisY);
        fl_line_style(0);
        fl_font(FL_HELVETICA, 11);
        const std::string label = "reset " + std::to_string(i + 1);
        fl_draw(label.c_str(), x + 3, area.Y + 2, 80, 14, FL_ALIGN_LEFT, nullptr, 0);
    }
}

// The cursor across the strips, with its time on the axis.
void drawCursor(std::int64_t cursorTime, int cursorX, const polling::Trends& source,
                const PlotArea& area) {
    const bool clock = source.clockTime;
    const int x = area.plotX + cursorX;
    fl_color(FL_RED);
    fl_line(x, area.Y, x, area.axisY);
    std::string label =
        trendTimeText(clock ? cursorTime : source.ownTime(cursorTime), clock, "%Y-%m-%d %H:%M:%S");
    // stretchAt giving 0 appends nothing, and with no stretches the call is not made.
    if (const std::size_t stretch = source.stretches.empty() ? 0 : source.stretchAt(cursorTime)) {
        label += " after reset " + std::to_string(stretch);
    }
    fl_font(FL_HELVETICA_BOLD, 11);
    const int textW = static_cast<int>(fl_width(label.c_str())) + 8;
    // Keeps the label within the plot's width, centred on the cursor where there is room.
    const int tx = std::clamp(x - textW / 2, area.plotX, area.plotX + area.plotW - textW);
    fl_color(FL_YELLOW);
    fl_rectf(tx, area.axisY + 2, textW, 15);
    fl_color(FL_BLACK);
    fl_draw(label.c_str(), tx + 4, area.axisY + 2, textW, 15, FL_ALIGN_LEFT, nullptr, 0);
}

// One quantity's strip: frame, grid and scale, title, curve, and the value under the cursor
// (cursorX < 0: none).
void drawStrip(const polling::TrendQuantity& quantity, int index,
               std::vector<polling::TrendColumn>& columns, const PlotArea& area,
               const polling::TimeScale& time, int cursorX, std::int64_t cursorTime) {
    const StripArea strip = stripArea(area, index);
    // Refills the shared columns buffer, already sized to plotW by drawAt.
    polling::reduceToColumns(quantity.history, time.from, time.to, columns);
    const polling::ValueScale scale = polling::valueScale(columns);
    drawStripFrame(area, strip);
    const polling::AxisLabels labels =
        polling::axisLabels(scale.low, scale.high, std::max(strip.curveH / 30, 1));
    drawValueGrid(labels, scale, area, strip);
    drawTimeGrid(time, area, strip);
    const Fl_Color colour = curveColours[static_cast<std::size_t>(index) % std::size(curveColours)];
    drawStripTitle(polling::trendTitle(quantity, labels.prefix), colour, area, strip);
    drawCurve(columns, CurvePen{scale, area.plotX, strip, colour}, area);
    if (cursorX >= 0) {
        drawCursorValue(polling::cursorValueText(quantity, cursorTime), colour, cursorX, area,
                        strip);
    }
}

} // namespace

void TrendPlot::drawAt(int X, int Y, int W, int H) {
    fl_push_clip(X, Y, W, H);
    fl_color(FL_WHITE);
    fl_rectf(X, Y, W, H);
    const polling::Trends& source = window.source();
    const std::vector<std::uint8_t>& shown = window.shownKeys();
    fl_font(FL_HELVETICA, 12);
    PlotArea area{X, Y, W, H};
    area.plotX = X + leftMargin;
    // The plot is at least 10 wide even in a very narrow widget; handle uses the same formula, so
    // the columns match.
    area.plotW = std::max(W - leftMargin - rightMargin, 10);
    if (shown.empty()) {
        drawNothingShown(area, window.showingLog);
        fl_pop_clip();
        return;
    }
    const int count = static_cast<int>(shown.size());
    // Integer division: H 337 with 3 strips gives 100 each, the axis at Y + 300, and 1 pixel left
    // over below.
    area.stripH = (H - axisHeight) / count;
    area.axisY = Y + count * area.stripH;
    std::int64_t from = 0;
    std::int64_t to = 0;
    window.viewRange(from, to);
    const polling::TimeScale time =
        polling::timeScale(from, to, area.plotW, source.clockTime ? localOffsetMs(to) : 0);
    // A cursor outside the plot's columns is neither drawn nor read for values.
    const bool cursor = window.cursorX >= 0 && window.cursorX < area.plotW;
    const std::int64_t cursorTime = cursor ? time.timeAt(window.cursorX) : 0;
    // One column per plot pixel.
    columns.resize(static_cast<std::size_t>(area.plotW));
    for (int i = 0; i < count; ++i) {
        // A key with no quantity leaves its strip blank but keeps its place.
        if (const polling::TrendQuantity* q = source.find(shown[static_cast<std::size_t>(i)])) {
            drawStrip(*q, i, columns, area, time, cursor ? window.cursorX : -1, cursorTime);
        }
    }
    drawTimeAxis(time, source, area);
    // The stretch shows only once a drag has set dragTo.
    if (dragFrom >= 0 && dragTo >= 0) {
        drawDragStretch(dragFrom, dragTo, area);
    }
    drawResets(time, source, area);
    if (cursor) {
        drawCursor(cursorTime, window.cursorX, source, area);
    }
    fl_line_style(0);
    fl_pop_clip();
}

int TrendPlot::handle(int event) {
    // The column relative to the plot's left edge; it is negative over the value labels.
    const int column = Fl::event_x() - x() - leftMargin;
    const int plotW = std::max(w() - leftMargin - rightMargin, 10);
    switch (event) {
    case FL_ENTER:
    case FL_MOVE:
        // A position off the plot hides the cursor with -1.
        window.cursorX = column >= 0 && column < plotW ? column : -1;
        redraw();
        return 1;
    case FL_LEAVE:
        window.cursorX = -1;
        redraw();
        return 1;
    case FL_PUSH:
        // dragTo is cleared, so a click without movement does not zoom.
        dragFrom = std::clamp(column, 0, plotW - 1);
        dragTo = -1;
        return 1;
    case FL_DRAG:
        dragTo = std::clamp(column, 0, plotW - 1);
        window.cursorX = dragTo;
        redraw();
        return 1;
    case FL_RELEASE:
        // Spans under 3 columns count as a click. With a view of 0 to 600000 over 600 columns,
        // that is 1000 per column, so a drag from 100 to 199 zooms to 100000 to 200000. The b + 1
        // takes in the last column.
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
        // Cleared on every release, so the next press starts a fresh drag.
        dragFrom = dragTo = -1;
        redraw();
        return 1;
    default:
        return Fl_Widget::handle(event);
    }
}

} // namespace quarn::gui
