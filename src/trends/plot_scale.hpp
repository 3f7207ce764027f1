#pragma once
// The scale of a trend strip, shared by the trend window and the service report's pictures: the
// value range with its margins, the time ticks on whole local minutes and hours, the pixel of a
// value and of a time, and the strokes of a curve drawn from its pixel columns. Plain numbers,
// no drawing: each picture puts them on its own canvas.

#include <cstdint>
#include <span>
#include <string>

#include "trends/trends.hpp"

namespace quarn::polling {

// The values of a strip's columns and the scale drawn for them: a margin of 8 % above and
// below, and a flat curve (or none) centred in a span of at least ±1.
struct ValueScale {
    bool any = false;    // a value in the columns
    double smallest = 0; // of the values (0 when none)
    double largest = 0;
    double low = 0; // the scale's ends
    double high = 0;

    // The pixel row of `value` in a curve area `height` rows tall from row `top`: `high` at
    // `top`, `low` at top + height.
    int y(double value, int top, int height) const {
        return top + height - static_cast<int>((value - low) / (high - low) * height);
    }
};

ValueScale valueScale(std::span<const TrendColumn> columns);

// The time axis of a plot `width` pixels wide showing `from` to `to` (ms, to > from).
struct TimeScale {
    std::int64_t from = 0;
    std::int64_t to = 1;
    int width = 1;
    std::int64_t step = 1000; // ms between two ticks: at least 90 pixels apart where one can be
    std::int64_t firstTick =
        0; // the first tick after `from`; the ticks run on by `step` below `to`

    // The pixel column of `time`, counted from the plot's left edge.
    int x(std::int64_t time) const {
        return static_cast<int>(static_cast<double>(time - from) / static_cast<double>(to - from) *
                                width);
    }
    // The time at the left edge of pixel column `column`.
    std::int64_t timeAt(int column) const {
        return from + static_cast<std::int64_t>(static_cast<double>(to - from) * column / width);
    }
};

// `offset`: local time's offset from UTC at `to`, in ms (0 for a device's operating time), so
// that the ticks fall on whole local minutes and hours.
TimeScale timeScale(std::int64_t from, std::int64_t to, int width, std::int64_t offset);

// A quantity's strip title: "name [unit]", or the name alone; with the labels' prefix ("k", "M")
// before the unit, or "[k]" alone for a quantity without unit.
std::string trendTitle(const TrendQuantity& quantity, const char* prefix = "");

// What the cursor shows of a quantity at `time`: the value held then ("%.6g" and the unit), or
// "(no value)".
std::string cursorValueText(const TrendQuantity& quantity, std::int64_t time);

// Calls the pen for the strokes that draw a curve from its columns, column by column, in drawing
// order:
//   pen.gap(column)                    a gap point falls in the column
//   pen.join(fromColumn, held, column, value)   a value holds until the next one comes: across
//                                      at `held`, then up or down to `value`
//   pen.range(column, min, max)        the column's values
//   pen.start(column, value)           where a curve starts again, or a value alone between gaps
template <class Pen>
void traceCurve(std::span<const TrendColumn> columns, Pen& pen) {
    int previous = -1;
    double previousLast = 0;
    const int count = static_cast<int>(columns.size());
    for (int x = 0; x < count; ++x) {
        const TrendColumn& c = columns[static_cast<std::size_t>(x)];
        if (c.hasGap) {
            pen.gap(x);
        }
        if (!c.hasValue) {
            continue;
        }
        if (c.joinedToPrevious && previous >= 0) {
            pen.join(previous, previousLast, x, c.first);
        }
        pen.range(x, c.min, c.max);
        if (!c.joinedToPrevious) {
            pen.start(x, c.first);
        }
        previous = x;
        previousLast = c.last;
    }
}

} // namespace quarn::polling
