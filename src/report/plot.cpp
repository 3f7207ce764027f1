/*
 * Renders one quantity's trend as an HTML figure. The history is reduced to one column per pixel,
 * and a value scale, axis labels and a time scale are derived from those columns and the span. A
 * palette picture is painted from them: the CurvePen turns each column handed out by traceCurve
 * into strokes. The same scale and time scale then place the HTML value labels and clock labels
 * around the embedded PNG, so the labels line up with the grid lines drawn into the picture.
 * Nothing is kept between calls.
 */
#include "report/plot.hpp"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "inverter/decimal.hpp"
#include "report/png.hpp"
#include "report/report_time.hpp"
#include "trends/axis_labels.hpp"
#include "trends/plot_scale.hpp"

namespace quarn::polling {

namespace {

constexpr int plotWidth = 640; // pixel columns: one TrendColumn each
constexpr int plotHeight = 120;
constexpr int labelWidth = 76; // value labels left of the picture
constexpr int axisHeight = 34; // time labels and the date below the picture
// The curve's rows inside the frame: the scale's high end on the first, its low end on the last.
constexpr int curveTop = 1;
// For the 120-row picture this gives 117 curve rows starting at row 1; the clip set in
// curvePicture keeps every stroke inside the frame whatever the scale returns.
constexpr int curveHeight = plotHeight - 3;

// Indices into plotPalette, in the same order; firstCurve is index 6 and the six entries from it
// are the curve colours, so the palette holds firstCurve + curveColourCount = 12 entries. White is
// index 0, the colour every fresh pixel holds and that Picture substitutes for an index beyond the
// palette.
enum PlotColour : std::uint8_t { White, StripBackground, Frame, Grid, Gap, Tick, firstCurve };
const std::vector<Rgb> plotPalette = {
    {255, 255, 255}, {245, 245, 245}, {160, 160, 160}, {220, 220, 220},
    {255, 200, 200}, {0, 0, 0},       {0, 0, 255},     {128, 0, 0},
    {0, 128, 0},     {128, 0, 128},   {0, 128, 128},   {128, 128, 0},
};
// Curve colours repeat every six figures: figure index 7 gets firstCurve + 1, the same colour as
// figure 1.
constexpr std::size_t curveColourCount = 6;

// The single value-to-row mapping used for the grid lines, the curve and the HTML value labels,
// which keeps the labels level with the lines they name.
int valueY(const ValueScale& scale, double value) {
    return scale.y(value, curveTop, curveHeight);
}

// The strokes of a curve (traceCurve) in the picture.
struct CurvePen {
    // References only: the pen lives on the stack of curvePicture and must not outlive the picture
    // or scale it was built from.
    Picture& picture;
    const ValueScale& scale;
    std::uint8_t colour;

    // A short mark in the bottom rows (115 to 118) where a column holds a gap; it draws in the Gap
    // colour, not the curve colour.
    void gap(int x) const { picture.vertical(x, plotHeight - 5, plotHeight - 2, Gap); }
    // Carries the previous column's last value across to this column, then steps vertically to
    // this column's value, so a held value reads as flat until it changes.
    void join(int fromX, double held, int x, double value) const {
        picture.horizontal(fromX, x, valueY(scale, held), colour);
        picture.vertical(x, valueY(scale, held), valueY(scale, value), colour);
    }
    // The spread of all values that fell into one pixel column.
    void range(int x, double min, double max) const {
        picture.vertical(x, valueY(scale, min), valueY(scale, max), colour);
    }
    // A 3 by 3 dot centred on the value, marking where a stretch of the curve begins or a lone
    // value stands.
    void start(int x, double value) const {
        picture.fill(x - 1, valueY(scale, value) - 1, 3, 3, colour);
    }
};

// The picture: background, grid, frame and the curve, clipped to the inside of the frame.
Picture curvePicture(const std::vector<TrendColumn>& columns, const ValueScale& scale,
                     const AxisLabels& labels, const TimeScale& time, std::uint8_t colour) {
    // The painting order matters: the background first, grid lines over it, then the frame, and
    // the curve last so that it stays on top of the grid.
    Picture picture(plotWidth, plotHeight, plotPalette);
    picture.fill(0, 0, plotWidth, plotHeight, StripBackground);
    for (double v : labels.values) {
        picture.horizontal(1, plotWidth - 2, valueY(scale, v), Grid);
    }
    for (std::int64_t t = time.firstTick; t < time.to; t += time.step) {
        picture.vertical(time.x(t), 1, plotHeight - 2, Grid);
    }
    picture.frame(0, 0, plotWidth, plotHeight, Frame);
    // The curve is clipped to the inside of the frame so that a stroke at the scale's edges cannot
    // overwrite the frame.
    picture.clip(1, 1, plotWidth - 2, plotHeight - 2);
    CurvePen pen{picture, scale, colour};
    traceCurve(columns, pen);
    // Returns the clip to the whole picture so that anything drawn on the returned picture later
    // is not clipped to the frame's inside.
    picture.unclip();
    return picture;
}

// The smallest and largest value in the span, or why there is none.
void writeExtremes(Html& html, const TrendQuantity& quantity, const ValueScale& scale) {
    html.raw("<p>");
    // The unit follows the number after a space, and only when there is one: "12.5 V" or plain
    // "12.5".
    const std::string unitAfter = quantity.unit.empty() ? "" : " " + quantity.unit;
    // any is false when no column holds a value, and then there are no extremes to show.
    if (scale.any) {
        html.raw("smallest ").text(decimalsText(scale.smallest, quantity.decimals) + unitAfter);
        html.raw(", largest ").text(decimalsText(scale.largest, quantity.decimals) + unitAfter);
    } else {
        html.missing("no value in this span");
    }
    html.raw("</p>\n");
}

// The time labels below the picture, with the date under the first and where it changes.
void writeTimeLabels(Html& html, const TimeScale& time, LocalTimeOf localTime) {
    char box[96];
    std::string previousDate;
    for (std::int64_t t = time.firstTick; t < time.to; t += time.step) {
        // Each label box is 90 px wide and centred on its tick: a tick at column 320 gives left 76
        // + 320 - 45 = 351; the clock line sits at top 122.
        std::snprintf(box, sizeof box, "<span class=\"t\" style=\"left:%dpx;top:%dpx;width:90px\">",
                      labelWidth + time.x(t) - 45, plotHeight + 2);
        html.raw(box).text(reportClockText(localTime, t)).raw("</span>\n");
        const std::string date = reportDateText(localTime, t);
        // previousDate starts empty, so the first tick always gets a date (at top 137); after that
        // only ticks where the local date changes get one.
        if (date != previousDate) {
            std::snprintf(box, sizeof box,
                          "<span class=\"t\" style=\"left:%dpx;top:%dpx;width:90px\">",
                          labelWidth + time.x(t) - 45, plotHeight + 17);
            html.raw(box).text(date).raw("</span>\n");
            previousDate = date;
        }
    }
}

} // namespace

void writeTrendFigure(Html& html, const TrendQuantity& quantity, std::int64_t from, std::int64_t to,
                      std::size_t index, LocalTimeOf localTime) {
    // One column per pixel, filled by reduceToColumns from the history between from and to.
    std::vector<TrendColumn> columns(plotWidth);
    reduceToColumns(quantity.history, from, to, columns);
    const ValueScale scale = valueScale(columns);
    // Asks for about one label per 30 pixel rows: 120 / 30 = 4.
    const AxisLabels labels = axisLabels(scale.low, scale.high, std::max(plotHeight / 30, 1));
    // The offset is taken at the end of the span, so ticks fall on whole local minutes there even
    // if the offset changes inside the span.
    const TimeScale time = timeScale(from, to, plotWidth, localOffsetMs(localTime, to));
    const auto colour = static_cast<std::uint8_t>(firstCurve + index % curveColourCount);
    const Picture picture = curvePicture(columns, scale, labels, time, colour);

    html.raw("<figure><figcaption>").text(trendTitle(quantity, labels.prefix));
    html.raw("</figcaption>\n");
    writeExtremes(html, quantity, scale);
    char box[96];
    // The box leaves room for the labels on the left and 40 px on the right: 76 + 640 + 40 = 756
    // px wide, 120 + 34 = 154 px high.
    std::snprintf(box, sizeof box, "<div class=\"plot\" style=\"width:%dpx;height:%dpx\">\n",
                  labelWidth + plotWidth + 40, plotHeight + axisHeight);
    html.raw(box);
    for (std::size_t i = 0; i < labels.values.size(); ++i) {
        // Moved up 7 px so the 11 px label text sits about level with its grid line; the box is 70
        // px wide and right-aligned, leaving 6 px before the picture.
        std::snprintf(box, sizeof box, "<span class=\"v\" style=\"left:0;top:%dpx;width:%dpx\">",
                      valueY(scale, labels.values[i]) - 7, labelWidth - 6);
        html.raw(box).text(labels.texts[i]).raw("</span>\n");
    }
    std::snprintf(box, sizeof box,
                  "<img style=\"left:%dpx;top:0\" width=\"%d\" height=\"%d\" alt=\"", labelWidth,
                  plotWidth, plotHeight);
    // The name goes through text(), which escapes quotes, so it cannot end the alt attribute
    // early.
    html.raw(box).text(quantity.name).raw(" trend\" src=\"data:image/png;base64,");
    // The PNG is carried inline as a base64 data URI, so showing the figure fetches nothing.
    html.raw(base64(pngFile(picture))).raw("\">\n");
    writeTimeLabels(html, time, localTime);
    html.raw("</div></figure>\n");
}

} // namespace quarn::polling
