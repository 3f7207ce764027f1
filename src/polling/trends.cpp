/*
 * Keeps a bounded time series for each trended quantity and turns it into columns for drawing.
 * ValueHistory is a ring buffer of time-ordered points in which gap points break the curve. Trends
 * finds a quantity by key, parses the read-out text, and appends either a value or a gap at its
 * shared `now`. Each change raises `version`. reduceToColumns then summarises one history over a
 * time span into a fixed number of columns.
 */
#include "trends.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace quarn::polling {

// With zero capacity no storage is made, and push drops every point.
ValueHistory::ValueHistory(std::size_t capacity)
    : points(capacity == 0 ? nullptr : new TrendPoint[capacity]), room(capacity) {}

void ValueHistory::push(const TrendPoint& point) {
    if (room == 0) {
        return;
    }
    // While the buffer is not full, the point goes `count` places after `first`, wrapped once:
    // with room 4, first 2 and count 3, at is 5 and becomes 1. Once full, the oldest point at
    // `first` is overwritten and `first` moves on, so the newest `room` points remain.
    if (count < room) {
        const std::size_t at = first + count;
        points[at < room ? at : at - room] = point;
        ++count;
        return;
    }
    points[first] = point;
    first = first + 1 == room ? 0 : first + 1;
}

// A time earlier than the last point is raised to it, keeping the history non-decreasing for
// lowerBound's binary search: after a point at 100, an append at 90 is stored at 100.
void ValueHistory::append(std::int64_t time, double value) {
    if (count != 0 && time < back().time) {
        time = back().time;
    }
    push({time, value});
}

// No gap goes on an empty history or right after another gap.
void ValueHistory::appendGap(std::int64_t time) {
    if (count == 0 || back().isGap()) {
        return;
    }
    append(time, gapValue);
}

// Binary search over positions from the oldest point: the first one whose time is not before
// `time`, or `count` when there is none.
std::size_t ValueHistory::lowerBound(std::int64_t time) const {
    std::size_t low = 0;
    std::size_t high = count;
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if ((*this)[middle].time < time) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return low;
}

// The point before the first later one is the latest at or before `time`. With points at 10 and
// 20, time 15 gives after 1 and the value at 10. The result is false before the first point or
// when that point is a gap.
bool ValueHistory::valueAt(std::int64_t time, double& value) const {
    std::size_t after = lowerBound(time + 1); // first point later than `time`
    if (after == 0) {
        return false;
    }
    const TrendPoint& point = (*this)[after - 1];
    if (point.isGap()) {
        return false;
    }
    value = point.value;
    return true;
}

TrendQuantity& Trends::add(std::uint8_t key, std::string name, std::string unit,
                           std::size_t capacity) {
    quantities.push_back({key, std::move(name), std::move(unit), ValueHistory(capacity)});
    return quantities.back();
}

TrendQuantity* Trends::find(std::uint8_t key) {
    for (TrendQuantity& quantity : quantities) {
        if (quantity.key == key) {
            return &quantity;
        }
    }
    return nullptr;
}

const TrendQuantity* Trends::find(std::uint8_t key) const {
    return const_cast<Trends*>(this)->find(key);
}

bool parseNumber(const char* text, std::size_t length, double& value) {
    const char* begin = text;
    const char* end = text + length;
    // Trims spaces at both ends, then skips one leading plus before the optional minus.
    while (begin != end && *begin == ' ') {
        ++begin;
    }
    while (end != begin && end[-1] == ' ') {
        --end;
    }
    if (begin != end && *begin == '+') {
        ++begin;
    }
    if (begin == end) {
        return false;
    }
    // Digits, one point and a leading minus only: no exponents, no "inf" or "nan".
    bool negative = false;
    if (*begin == '-') {
        negative = true;
        ++begin;
    }
    std::uint64_t mantissa = 0;
    int digits = 0;
    int decimals = 0;
    bool point = false;
    for (const char* c = begin; c != end; ++c) {
        if (*c >= '0' && *c <= '9') {
            mantissa = mantissa * 10 + static_cast<std::uint64_t>(*c - '0');
            // Leading zeros do not count toward the 15-digit budget, while every digit after the
            // point counts as a decimal. For example, "0.0012" gives mantissa 12, digits 2,
            // decimals 4 and so 12 / 1e4.
            digits += mantissa != 0 ? 1 : 0;
            decimals += point ? 1 : 0;
            if (digits > 15) {
                break; // beyond the exact fast path below
            }
        } else if (*c == '.' && !point) {
            point = true;
        } else {
            return false;
        }
    }
    // Rejects a lone minus and a lone point.
    if (begin == end || (point && end - begin == 1)) {
        return false;
    }
    constexpr double powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                 1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    if (digits <= 15 && decimals <= 22) {
        // Both the digits and the power of ten are exact doubles, so the one division rounds
        // the exact decimal value correctly.
        value = static_cast<double>(mantissa) / powers[decimals];
        value = negative ? -value : value;
        return true;
    }
    // Longer numbers go to from_chars in fixed format, minus included, and must be consumed to the
    // end.
    const char* from = negative ? begin - 1 : begin;
    const auto result = std::from_chars(from, end, value, std::chars_format::fixed);
    return result.ec == std::errc() && result.ptr == end;
}

// An unknown key is ignored. A missing value adds a gap only after a real point, and `version`
// rises only when something was appended.
void Trends::record(std::uint8_t key, std::optional<double> value) {
    TrendQuantity* quantity = find(key);
    if (quantity == nullptr) {
        return;
    }
    if (value) {
        quantity->history.append(now, *value);
        ++version;
    } else if (!quantity->history.empty() && !quantity->history.back().isGap()) {
        quantity->history.appendGap(now);
        ++version;
    }
}

void Trends::record(std::uint8_t key, const char* text, std::size_t length) {
    double value = 0.0;
    // Empty text or "----" records a gap, while text that does not parse records nothing.
    if (length == 0 || (length == 4 && std::memcmp(text, "----", 4) == 0)) {
        record(key, std::nullopt);
    } else if (parseNumber(text, length, value)) {
        if (TrendQuantity* quantity = find(key)) {
            quantity->noteDecimals({text, length});
        }
        record(key, value);
    }
}

// Keeps the most digits after the point seen so far: "1.50" and then "2.1" leaves 2.
void TrendQuantity::noteDecimals(std::string_view text) {
    const std::size_t point = text.find('.');
    int digits = 0;
    if (point != std::string_view::npos) {
        for (std::size_t i = point + 1; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
            ++digits;
        }
    }
    decimals = std::max(decimals, digits);
}

// Counts the stretches from the front until the first one starting after `time`.
std::size_t Trends::stretchAt(std::int64_t time) const {
    std::size_t stretch = 0;
    while (stretch < stretches.size() && stretches[stretch].start <= time) {
        ++stretch;
    }
    return stretch;
}

// Subtracts the shift of the last stretch found; before the first stretch the time is unchanged.
std::int64_t Trends::ownTime(std::int64_t time) const {
    const std::size_t stretch = stretchAt(time);
    return stretch == 0 ? time : time - stretches[stretch - 1].shift;
}

// `version` rises even when no quantity took a gap.
void Trends::gapAll() {
    for (TrendQuantity& quantity : quantities) {
        quantity.history.appendGap(now);
    }
    ++version;
}

// Both outputs are left untouched when every history is empty.
bool Trends::timeRange(std::int64_t& oldest, std::int64_t& newest) const {
    bool any = false;
    for (const TrendQuantity& quantity : quantities) {
        if (quantity.history.empty()) {
            continue;
        }
        const std::int64_t a = quantity.history[0].time;
        const std::int64_t b = quantity.history.back().time;
        oldest = any ? std::min(oldest, a) : a;
        newest = any ? std::max(newest, b) : b;
        any = true;
    }
    return any;
}

void reduceToColumns(const ValueHistory& history, std::int64_t from, std::int64_t to,
                     std::vector<TrendColumn>& columns) {
    const std::size_t width = columns.size();
    std::fill(columns.begin(), columns.end(), TrendColumn{});
    if (width == 0 || to <= from || history.empty()) {
        return;
    }
    const double span = static_cast<double>(to - from);
    // Whether the curve runs on from the point before the span into it.
    std::size_t i = history.lowerBound(from);
    bool joined = i != 0 && !history[i - 1].isGap();
    for (; i < history.size(); ++i) {
        const TrendPoint& point = history[i];
        if (point.time > to) {
            break;
        }
        // Column is floor((time − from) / span × width), clamped to the last column. With from 0,
        // to 1000 and width 100, time 1000 gives 100, which becomes 99.
        auto column = static_cast<std::size_t>(static_cast<double>(point.time - from) / span *
                                               static_cast<double>(width));
        column = std::min(column, width - 1);
        TrendColumn& c = columns[column];
        if (point.isGap()) {
            c.hasGap = true;
            joined = false;
            continue;
        }
        // The column's first value fills all its value fields and notes whether the curve joins
        // from the point before and whether a gap came earlier in this column. Later values widen
        // min and max and replace last.
        if (!c.hasValue) {
            const bool gap = c.hasGap;
            c = {point.value, point.value, point.value, point.value, true, joined, gap};
        } else {
            c.min = std::min(c.min, point.value);
            c.max = std::max(c.max, point.value);
            c.last = point.value;
        }
        joined = true;
    }
}

} // namespace quarn::polling
