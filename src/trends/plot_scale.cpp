/*
 * Computes the plain numbers a trend strip is drawn from: the value range of a strip's pixel
 * columns with its margins, the time axis's tick step and first tick, a strip's title and the
 * cursor's text for one quantity. valueScale and timeScale fill the structs whose x, y and timeAt
 * members turn values and times into pixels; the other two functions only build text.
 */
#include "plot_scale.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>

namespace quarn::polling {

namespace {

// Label steps of the time axis, ms.
constexpr std::int64_t timeSteps[] = {1000,     2000,     5000,     10000,     15000,
                                      30000,    60000,    120000,   300000,    600000,
                                      900000,   1800000,  3600000,  7200000,   10800000,
                                      21600000, 43200000, 86400000, 172800000, 604800000};

// Rounds towards minus infinity where C++ division truncates: for -7 and 5, `/` gives -1 and the
// remainder -2 is negative, so -2. Ticks before the epoch or under a negative offset thus still
// land on whole steps.
std::int64_t floorDivide(std::int64_t value, std::int64_t by) {
    const std::int64_t quotient = value / by;
    return value % by < 0 ? quotient - 1 : quotient;
}

} // namespace

ValueScale valueScale(std::span<const TrendColumn> columns) {
    ValueScale scale;
    for (const TrendColumn& c : columns) {
        if (c.hasValue) {
            scale.smallest = scale.any ? std::min(scale.smallest, c.min) : c.min;
            scale.largest = scale.any ? std::max(scale.largest, c.max) : c.max;
            scale.any = true;
        }
    }
    scale.low = scale.smallest;
    scale.high = scale.largest;
    // A flat curve or none: all values 230 give a pad of max(11.5, 1) = 11.5 and a scale of
    // 218.5..241.5; no value at all gives -1..1.
    if (!scale.any || scale.high - scale.low < 1e-12) {
        const double pad = std::max(std::abs(scale.high) * 0.05, 1.0);
        scale.low -= pad;
        scale.high += pad;
    } else {
        const double pad = (scale.high - scale.low) * 0.08;
        scale.low -= pad;
        scale.high += pad;
    }
    return scale;
}

TimeScale timeScale(std::int64_t from, std::int64_t to, int width, std::int64_t offset) {
    TimeScale scale;
    scale.from = from;
    scale.to = to;
    scale.width = width;
    scale.step = timeSteps[std::size(timeSteps) - 1];
    for (const std::int64_t s : timeSteps) {
        // The first step whose ticks fall at least 90 pixels apart: 600000 ms over 900 pixels
        // needs s >= 60000, so one minute is chosen; when none is wide enough the last (a week)
        // stays.
        if (static_cast<double>(s) / static_cast<double>(to - from) * width >= 90.0) {
            scale.step = s;
            break;
        }
    }
    // Shifts `from` into local time, takes the next whole step strictly after it and shifts back:
    // from 100000, offset 0, step 60000 gives (1 + 1) * 60000 = 120000; a `from` exactly on a step
    // gives the following tick.
    scale.firstTick = (floorDivide(from + offset, scale.step) + 1) * scale.step - offset;
    return scale;
}

std::string trendTitle(const TrendQuantity& quantity, const char* prefix) {
    std::string title = quantity.name;
    if (!quantity.unit.empty() || *prefix != '\0') {
        title.append(" [").append(prefix).append(quantity.unit).append("]");
    }
    return title;
}

std::string cursorValueText(const TrendQuantity& quantity, std::int64_t time) {
    double value = 0;
    if (!quantity.history.valueAt(time, value)) {
        return "(no value)";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    return std::string(text) + " " + quantity.unit;
}

} // namespace quarn::polling
