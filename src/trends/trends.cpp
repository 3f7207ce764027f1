/*
 * Stores each quantity's history compactly and reduces it to pixel columns. A ValueHistory is a
 * ring of packed points, each a 32-bit time offset and a 32-bit code, grouped into runs that share
 * a base time, a decimal exponent and a signed or unsigned code kind; push opens a new run when a
 * point's offset or value no longer fits the current one, and drops runs the ring has overwritten.
 * Trends holds the quantities, records live or text values at its `now` and bumps `version` on
 * each change. reduceToColumns walks a history into per-column min, max, first and last values for
 * traceCurve.
 */
#include "trends.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace quarn::polling {

// The code is the value times ten to the minus `exponent`: 23.45 at exponent -2 gives 2345. True
// only when decoding the code gives back the identical double; the 4.3e9 bound keeps the cast to
// int64 defined, and unsigned codes stay below their gap code.
bool encodeTrendValue(double value, int exponent, bool unsignedCodes, std::uint32_t& code) {
    const auto power = static_cast<std::size_t>(exponent < 0 ? -exponent : exponent);
    const double scaled =
        exponent < 0 ? value * trendPowersOfTen[power] : value / trendPowersOfTen[power];
    if (!(std::fabs(scaled) < 4.3e9)) { // also false for NaN
        return false;
    }
    // Rounded half away from zero; an integer off by one from the exact code fails the check.
    const auto mantissa = static_cast<std::int64_t>(scaled < 0 ? scaled - 0.5 : scaled + 0.5);
    if (unsignedCodes ? mantissa < 0 || mantissa >= std::int64_t{trendGapCode(true)}
                      : mantissa <= std::int64_t{INT32_MIN} || mantissa > std::int64_t{INT32_MAX}) {
        return false;
    }
    code = static_cast<std::uint32_t>(mantissa); // two's complement for a negative one
    return decodeTrendValue(code, exponent, unsignedCodes) == value;
}

namespace {

constexpr int largestExponent = 22; // the last of the powers of ten

// The exponent and kind of code that hold `value` exactly, as near to `preferred` (the run
// before) as it allows: a value with fewer decimals is held at the preferred exponent, so that
// 24 after 23.5 stays in the run.
void chooseScale(double value, int preferred, int& exponent, bool& unsignedCodes) {
    // One past the largest exponent stands for "no exponent found".
    int own = largestExponent + 1; // the fewest decimals with which the value is exact
    if (value == 0.0) {
        own = 0;
    } else {
        std::uint32_t code = 0;
        // Walks from the coarsest exponent down and stops at the first that holds the value
        // exactly: 1200 stops at 2 (code 12), 23.5 at -1 (code 235).
        for (int e = largestExponent; e >= -largestExponent && own > largestExponent; --e) {
            if (encodeTrendValue(value, e, false, code) || encodeTrendValue(value, e, true, code)) {
                own = e;
            }
        }
    }
    std::uint32_t code = 0;
    if (own <= largestExponent) {
        // The preferred exponent is tried first when it is finer, so 24 after a run at -1 is coded
        // 240 and stays in that run; if that code overflows 32 bits, the value's own exponent is
        // taken.
        for (int e : {std::min(preferred, own), own}) {
            for (bool u : {false, true}) {
                if (encodeTrendValue(value, e, u, code)) {
                    exponent = e;
                    unsignedCodes = u;
                    return;
                }
            }
        }
    }
    // No decimal code gives this double: nine significant digits of it.
    const int magnitude = std::isfinite(value) && value != 0.0
                              ? static_cast<int>(std::floor(std::log10(std::fabs(value))))
                              : 0;
    exponent = std::clamp(magnitude - 8, -largestExponent, largestExponent);
    unsignedCodes = false;
}

} // namespace

// A capacity of 0 allocates nothing and push then drops every value.
ValueHistory::ValueHistory(std::size_t capacity)
    : points(capacity == 0 ? nullptr : new Packed[capacity]), room(capacity) {
    runs.reserve(4); // a change of scale or a long gap in the live path takes no allocation
}

// Turns index `i` (0 the oldest held) into its overall append number and finds the last run
// starting at or before it: runs beginning at 0 and 100, appended 150, count 80, i 10 give number
// 80 and run 0. Relies on runs[0] covering the oldest point, which push keeps.
std::size_t ValueHistory::runAt(std::size_t i) const {
    if (runs.size() == 1) {
        return 0;
    }
    const std::uint64_t number = appended - count + i;
    const auto after =
        std::upper_bound(runs.begin(), runs.end(), number,
                         [](std::uint64_t n, const Run& run) { return n < run.first; });
    return static_cast<std::size_t>(after - runs.begin()) - 1;
}

void ValueHistory::push(std::int64_t time, double value, int decimals) {
    if (room == 0) {
        return;
    }
    // An emptied history forgets its runs, so its first point opens a fresh one.
    if (count == 0) {
        runs.clear();
    }
    const bool gap = std::isnan(value);
    std::uint32_t code = 0;
    // Offsets are unsigned 32 bits from the run's base; append keeps times from going backwards,
    // so the offset only grows within a run.
    bool fits = !runs.empty() && time - runs.back().base <= std::int64_t{UINT32_MAX};
    if (fits) {
        const Run& run = runs.back();
        code = trendGapCode(run.unsignedCodes);
        // A gap always fits, its code being the run's gap code set just above.
        fits = gap || encodeTrendValue(value, run.exponent, run.unsignedCodes, code);
    }
    if (!fits) {
        Run run;
        run.first = appended;
        run.base = time;
        // The finer of the previous run's exponent and the given decimals: 2 decimals give -2,
        // clamped to at most 15; the first run starts from 0.
        const int preferred =
            std::min(runs.empty() ? 0 : int{runs.back().exponent}, -std::clamp(decimals, 0, 15));
        int exponent = preferred;
        bool unsignedCodes = false;
        if (!gap) {
            chooseScale(value, preferred, exponent, unsignedCodes);
        }
        run.exponent = static_cast<std::int8_t>(exponent);
        run.unsignedCodes = unsignedCodes;
        code = trendGapCode(unsignedCodes);
        // When chooseScale fell back to nine significant digits, the value is rounded to the
        // nearest code, clamped to the int32 range.
        if (!gap && !encodeTrendValue(value, exponent, unsignedCodes, code)) {
            // Nine significant digits of a double no decimal code holds exactly.
            const auto power = static_cast<std::size_t>(exponent < 0 ? -exponent : exponent);
            const double scaled =
                exponent < 0 ? value * trendPowersOfTen[power] : value / trendPowersOfTen[power];
            code = static_cast<std::uint32_t>(static_cast<std::int32_t>(
                std::clamp(std::round(scaled), -2147483647.0, 2147483647.0)));
        }
        runs.push_back(run);
    }
    // The offset from the newest run's base, 0 for a point that opened the run.
    const Packed packed{static_cast<std::uint32_t>(time - runs.back().base), code};
    ++appended;
    // Ring not full: writes after the newest, wrapping; first 3, count 2, room 4 writes slot 5 - 4
    // = 1.
    if (count < room) {
        const std::size_t at = first + count;
        points[at < room ? at : at - room] = packed;
        ++count;
        return;
    }
    // Ring full: the new point overwrites the oldest, `first` advances and `count` stays at
    // `room`.
    points[first] = packed;
    first = first + 1 == room ? 0 : first + 1;
    // The oldest point made room: a run that now begins before the oldest point held is
    // dropped when the next run begins there too.
    const std::uint64_t oldest = appended - count;
    std::size_t gone = 0;
    // Leading runs are dropped only while the next run also starts at or before the oldest held
    // number, so runs[0] always covers the oldest point.
    while (gone + 1 < runs.size() && runs[gone + 1].first <= oldest) {
        ++gone;
    }
    if (gone != 0) {
        runs.erase(runs.begin(), runs.begin() + static_cast<std::ptrdiff_t>(gone));
    }
}

// Expects a non-empty history.
const ValueHistory::Packed& ValueHistory::newest() const {
    const std::size_t at = first + count - 1;
    return points[at < room ? at : at - room];
}

void ValueHistory::append(std::int64_t time, double value, int decimals) {
    if (count != 0) {
        // Holds times non-decreasing, which the binary search in lowerBound and the unsigned
        // offsets need.
        time = std::max(time, runs.back().base + std::int64_t{newest().offset});
    }
    push(time, value, decimals);
}

void ValueHistory::appendGap(std::int64_t time) {
    // Nothing to break in an empty history, and a gap after a gap adds nothing.
    if (count == 0 || newest().code == trendGapCode(runs.back().unsignedCodes)) {
        return;
    }
    append(time, gapValue);
}

std::size_t ValueHistory::bytesHeld() const {
    // Counts the points held, not the ring's allocated room, plus the run vector's reserved
    // capacity.
    return count * sizeof(Packed) + runs.capacity() * sizeof(Run);
}

// Binary search over the time-ordered points: the first index whose time is not less than `time`,
// or `count` when none is.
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

bool ValueHistory::valueAt(std::int64_t time, double& value) const {
    // With points at 1000 and 2000, time 1500 gives after 1, so the value held since 1000 is
    // shown.
    std::size_t after = lowerBound(time + 1); // first point later than `time`
    if (after == 0) {
        return false;
    }
    const TrendPoint& point = (*this)[after - 1];
    // After a gap the value stays unknown until the next point.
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
    // Reuses the non-const search, which changes nothing.
    return const_cast<Trends*>(this)->find(key);
}

// Trims spaces, takes an optional '+' then '-', and parses digits with one point: "-12.50" gives
// mantissa 1250, 2 decimals, -12.5.
bool parseNumber(const char* text, std::size_t length, double& value) {
    const char* begin = text;
    const char* end = text + length;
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
            // Leading zeros add no significant digits: "0.000123" has 3 digits and 6 decimals,
            // giving 123 / 1e6.
            digits += mantissa != 0 ? 1 : 0;
            decimals += point ? 1 : 0;
            if (digits > 15) {
                // The remaining characters go unchecked here; from_chars below checks the whole
                // text.
                break; // beyond the exact fast path below
            }
        } else if (*c == '.' && !point) {
            point = true;
        } else {
            return false;
        }
    }
    // Refuses a lone "-" and a lone ".".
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
    // from_chars reads the minus itself but no '+', which was skipped above; the whole text must
    // be consumed.
    const char* from = negative ? begin - 1 : begin;
    const auto result = std::from_chars(from, end, value, std::chars_format::fixed);
    return result.ec == std::errc() && result.ptr == end;
}

void Trends::record(std::uint8_t key, std::optional<double> value) {
    TrendQuantity* quantity = find(key);
    if (quantity == nullptr) {
        return;
    }
    // A value is appended at `now`; a missing one appends a gap only once, and `version` changes
    // only when something was stored.
    if (value) {
        quantity->history.append(now, *value, quantity->decimals);
        ++version;
    } else if (!quantity->history.empty() && !quantity->history.back().isGap()) {
        quantity->history.appendGap(now);
        ++version;
    }
}

void Trends::take(CacheIndex entry, const LiveValue& value) {
    TrendQuantity* quantity = find(entry);
    if (quantity == nullptr) {
        return;
    }
    // The unit as the read-out shows it; a few characters, stored without allocating.
    if (quantity->unit.empty() && value.unit != nullptr && value.unit[0] != '\0') {
        quantity->unit = value.unit;
    }
    if (value.isPresent()) {
        // Decimals only grow, so the history keeps the finest resolution the device has shown.
        quantity->decimals = std::max(quantity->decimals, value.decimals());
    }
    record(entry, value.number());
}

void addLiveTrends(Trends& trends) {
    for (const Quantity& q : quantity::rows) {
        if (q.trendName != nullptr) {
            // One quantity per row with a trend name, its unit left empty until a live value
            // supplies it through take.
            trends.add(q.entry, q.trendName, "");
        }
    }
}

void Trends::record(std::uint8_t key, const char* text, std::size_t length) {
    double value = 0.0;
    // A blank field or "----" records a lost value; text that fails to parse records nothing.
    if (length == 0 || (length == 4 && std::memcmp(text, "----", 4) == 0)) {
        record(key, std::nullopt);
    } else if (parseNumber(text, length, value)) {
        if (TrendQuantity* quantity = find(key)) {
            // "12.50" notes 2 decimals, so the run's exponent keeps hundredths.
            quantity->noteDecimals({text, length});
        }
        record(key, value);
    }
}

void TrendQuantity::noteDecimals(std::string_view text) {
    const std::size_t point = text.find('.');
    int digits = 0;
    if (point != std::string_view::npos) {
        // Counts only the digits directly after the first point.
        for (std::size_t i = point + 1; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
            ++digits;
        }
    }
    decimals = std::max(decimals, digits);
}

std::size_t Trends::stretchAt(std::int64_t time) const {
    std::size_t stretch = 0;
    // Counts the stretches starting at or before `time`, so stretches must be ordered by start; 0
    // means before the first.
    while (stretch < stretches.size() && stretches[stretch].start <= time) {
        ++stretch;
    }
    return stretch;
}

std::int64_t Trends::ownTime(std::int64_t time) const {
    const std::size_t stretch = stretchAt(time);
    // Undoes the shift of the stretch holding `time`; times before every stretch stay as they are.
    return stretch == 0 ? time : time - stretches[stretch - 1].shift;
}

void Trends::gapAll() {
    for (TrendQuantity& quantity : quantities) {
        // appendGap skips empty histories and those already ending in a gap.
        quantity.history.appendGap(now);
    }
    ++version;
}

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
    // When false, `oldest` and `newest` are left untouched.
    return any;
}

void reduceToColumns(const ValueHistory& history, std::int64_t from, std::int64_t to,
                     std::vector<TrendColumn>& columns) {
    const std::size_t width = columns.size();
    // Resets every column first, so a column no point falls into reads as empty.
    std::fill(columns.begin(), columns.end(), TrendColumn{});
    if (width == 0 || to <= from || history.empty()) {
        return;
    }
    const double span = static_cast<double>(to - from);
    // Whether the curve runs on from the point before the span into it.
    const std::size_t start = history.lowerBound(from);
    // True when the point before the span is a value, so the first column continues the curve from
    // the left edge.
    bool joined = start != 0 && !history[start - 1].isGap();
    history.visitFrom(start, [&](const TrendPoint& point) {
        // Points are time-ordered, so the walk stops at the first one past `to`.
        if (point.time > to) {
            return false;
        }
        // From 0 to 1000 over 100 columns, time 995 gives 99.5, so 99; time equal to `to` gives
        // 100 and is clamped to 99.
        auto column = static_cast<std::size_t>(static_cast<double>(point.time - from) / span *
                                               static_cast<double>(width));
        column = std::min(column, width - 1);
        TrendColumn& c = columns[column];
        if (point.isGap()) {
            c.hasGap = true;
            // A gap breaks the join for the next value.
            joined = false;
            return true;
        }
        if (!c.hasValue) {
            // Keeps a gap already marked in this column when its first value arrives.
            const bool gap = c.hasGap;
            c = {point.value, point.value, point.value, point.value, true, joined, gap};
        } else {
            c.min = std::min(c.min, point.value);
            c.max = std::max(c.max, point.value);
            c.last = point.value;
        }
        joined = true;
        return true;
    });
}

} // namespace quarn::polling
