#pragma once
// The history of the live values, kept from Connect so that the trend window can draw them as
// curves: one fixed ring of points per quantity, with a lost value stored as a gap point. The
// rings are sized once at construction; appending never allocates once grown.
//
// A point is stored in 8 bytes: its time as a 32-bit ms offset from the base of its run and its
// value as a 32-bit decimal code (the value is code x 10^exponent, the exponent the run's). A new
// run begins only when a point does not fit the one before: 49 days after the run's base, or a
// value with more decimals or more digits than the run holds (a scale factor that changed). So
// every value a read-out or a log field shows (at most nine digits, or ten below 2^32, with up to
// 22 decimals) comes back as the very same double; any other double (never a read-out's) is kept
// to nine significant digits, a magnitude beyond 10^31 or below 10^-22 clamped.

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "inverter/live_value.hpp"

namespace quarn::polling {

// A point as the history hands it out.
struct TrendPoint {
    std::int64_t time; // ms: wall clock since the Unix epoch, or seconds x 1000 of a log
    double value;      // NaN: a gap (no value from here to the next point)
    bool isGap() const { return std::isnan(value); }
};

inline constexpr double gapValue = std::numeric_limits<double>::quiet_NaN();

// 24 hours at the fastest refresh interval (one value a second).
inline constexpr std::size_t dayOfSeconds = 24 * 60 * 60;

// A value held as a 32-bit decimal code: the value is code x 10^exponent, the code read as two's
// complement or, for values up to 2^32 - 2, as unsigned. The code furthest from zero of each kind
// marks a gap. Every power of ten up to 10^22 is an exact double, so one multiplication or
// division by it rounds once: the decoded value is the double nearest the decimal, the one its
// text reads as.
inline constexpr double trendPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                              1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                              1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

constexpr std::uint32_t trendGapCode(bool unsignedCodes) {
    return unsignedCodes ? 0xFFFFFFFFu : 0x80000000u;
}

inline double decodeTrendValue(std::uint32_t code, int exponent, bool unsignedCodes) {
    const double mantissa = unsignedCodes ? static_cast<double>(code)
                                          : static_cast<double>(static_cast<std::int32_t>(code));
    const auto power = static_cast<std::size_t>(exponent < 0 ? -exponent : exponent);
    return exponent < 0 ? mantissa / trendPowersOfTen[power] : mantissa * trendPowersOfTen[power];
}

// The code of `value` at `exponent`; false when no code gives back exactly this double.
bool encodeTrendValue(double value, int exponent, bool unsignedCodes, std::uint32_t& code);

// A ring of points in time order; when full, the oldest point makes room.
class ValueHistory {
public:
    explicit ValueHistory(std::size_t capacity = dayOfSeconds);
    ValueHistory(ValueHistory&&) = default;
    ValueHistory& operator=(ValueHistory&&) = default;

    // A value at `time` (NaN: a gap point). A time before the newest point is moved up to it, so
    // the ring stays in order when the wall clock steps back. `decimals`: as many as its text
    // shows (or the most the quantity showed), so that a run begun here holds values with that
    // many and the next value with more decimals does not begin another.
    void append(std::int64_t time, double value, int decimals = 0);
    // The value is lost at `time`: one gap point, only after a value (never two in a row).
    void appendGap(std::int64_t time);
    void clear() {
        first = count = 0;
        runs.clear();
    }

    std::size_t size() const { return count; }
    std::size_t capacity() const { return room; }
    bool empty() const { return count == 0; }
    // The i-th point, oldest first.
    TrendPoint operator[](std::size_t i) const { return pointAt(i, runAt(i)); }
    TrendPoint back() const { return (*this)[count - 1]; }
    // The first point at or after `time` (size() when none).
    std::size_t lowerBound(std::int64_t time) const;
    // The newest value at or before `time` that is not followed by a gap before `time`.
    bool valueAt(std::int64_t time, double& value) const;
    // Calls visit(point) for the points from the i-th on, oldest first, while it returns true.
    template <class Visit>
    void visitFrom(std::size_t i, const Visit& visit) const;
    // Bytes taken by the points held and their runs (the ring's untouched room not counted).
    std::size_t bytesHeld() const;
    // Runs held (a new one at each change of scale or after 49 days).
    std::size_t runCount() const { return runs.size(); }

private:
    struct Packed {
        std::uint32_t offset; // ms after the run's base
        std::uint32_t code;   // the value's decimal code, or the run's gap code
    };
    // Points stored against one time base and one decimal exponent, from point `first` on.
    struct Run {
        std::uint64_t first = 0; // number of the run's first point, counted from the ring's start
        std::int64_t base = 0;   // ms: a point's time is base + offset
        std::int8_t exponent = 0;
        bool unsignedCodes = false; // codes 0..2^32-2; else two's complement
    };
    // Not value-initialised: the pages are touched as the ring fills, not at construction.
    std::unique_ptr<Packed[]> points;
    std::size_t room = 0;
    std::size_t first = 0;
    std::size_t count = 0;
    // Points appended since the start; the oldest held is number appended - count.
    std::uint64_t appended = 0;
    std::vector<Run> runs; // oldest first; the first may have begun before the oldest point

    std::size_t runAt(std::size_t i) const;
    const Packed& newest() const; // the newest point as stored
    TrendPoint pointAt(std::size_t i, std::size_t run) const;
    void push(std::int64_t time, double value, int decimals);
};

inline TrendPoint ValueHistory::pointAt(std::size_t i, std::size_t run) const {
    const std::size_t at = first + i;
    const Packed& packed = points[at < room ? at : at - room];
    const Run& r = runs[run];
    const std::int64_t time = r.base + std::int64_t{packed.offset};
    if (packed.code == trendGapCode(r.unsignedCodes)) {
        return {time, gapValue};
    }
    return {time, decodeTrendValue(packed.code, r.exponent, r.unsignedCodes)};
}

template <class Visit>
void ValueHistory::visitFrom(std::size_t i, const Visit& visit) const {
    if (i >= count) {
        return;
    }
    std::size_t run = runAt(i);
    std::uint64_t nextRun =
        run + 1 < runs.size() ? runs[run + 1].first : std::numeric_limits<std::uint64_t>::max();
    const std::uint64_t oldest = appended - count;
    for (; i < count; ++i) {
        if (oldest + i >= nextRun) {
            ++run;
            nextRun = run + 1 < runs.size() ? runs[run + 1].first
                                            : std::numeric_limits<std::uint64_t>::max();
        }
        if (!visit(pointAt(i, run))) {
            return;
        }
    }
}

// One quantity with its history.
struct TrendQuantity {
    std::uint8_t key = 0; // who feeds it (the live values: the register cache entry)
    std::string name;
    std::string unit;
    ValueHistory history;
    // Digits after the point of the texts recorded (the most seen, so that a value written
    // back loses none); -1 while no text was seen.
    int decimals = -1;
    void noteDecimals(std::string_view text);
};

// A stretch of the time axis after a reset of the device's operating time: from axis time
// `start` on, the device's own time is the axis time minus `shift`.
struct TrendStretch {
    std::int64_t start = 0;
    std::int64_t shift = 0;
};

// The histories of a set of quantities: the live values (it follows them as they are taken),
// or the columns of a CSV log.
class Trends final : public LiveValueFollower {
public:
    std::vector<TrendQuantity> quantities; // sized before the first append, never during it
    std::int64_t now = 0;                  // ms: the time the next record() stamps
    std::uint64_t version = 0;             // counts the changes, for redraw decisions
    bool clockTime = true;                 // times are wall-clock; false: a device's operating time
    // The stretches after each reset, oldest first (none: the axis time is the own time).
    std::vector<TrendStretch> stretches;

    // Adds a quantity with room for `capacity` points (before the polling starts).
    TrendQuantity& add(std::uint8_t key, std::string name, std::string unit,
                       std::size_t capacity = dayOfSeconds);
    TrendQuantity* find(std::uint8_t key);
    const TrendQuantity* find(std::uint8_t key) const;

    // A live value at `now`: a number is appended; none (lost, or the device holds none) is one
    // gap after a value.
    void record(std::uint8_t key, std::optional<double> value);
    // A live value of the quantity keyed by its entry: its number with its decimals (so that
    // saved data keeps the shown decimals), or a gap; its unit once it has one.
    void take(CacheIndex entry, const LiveValue& value) override;
    // A value as a text, as a log field holds it: a number is appended at `now`; "" or "----"
    // (nothing the device holds) is a gap; any other text is ignored.
    void record(std::uint8_t key, const char* text, std::size_t length);
    // Every quantity's value is lost (disconnect, link lost).
    void gapAll();
    // The oldest and newest times of all histories; false when all are empty.
    bool timeRange(std::int64_t& oldest, std::int64_t& newest) const;
    // The stretch an axis time falls in: 0 before the first reset, n after the n-th.
    std::size_t stretchAt(std::int64_t time) const;
    // The time the source itself gave for an axis time (the operating time across resets).
    std::int64_t ownTime(std::int64_t time) const;
};

// Adds one history per trend quantity of the quantities table, keyed by its entry, each with
// room for a day at one value a second (before the polling starts).
void addLiveTrends(Trends& trends);

// Reads a read-out's or a log field's text as a number: plain decimal notation, optional sign,
// leading and trailing blanks allowed. False for anything else.
bool parseNumber(const char* text, std::size_t length, double& value);

// One pixel column of a curve: the smallest and the largest value of the points that fall in it.
struct TrendColumn {
    double min = 0.0;
    double max = 0.0;
    double first = 0.0; // the first and last value in the column, to join neighbouring columns
    double last = 0.0;
    bool hasValue = false;
    bool joinedToPrevious = false; // no gap between the previous value and this column's first
    bool hasGap = false;           // a gap point falls in this column
};

// Reduces the points of `history` between `from` and `to` (ms, `to` > `from`) to `columns.size()`
// pixel columns: every point lands in exactly one column, so a one-sample spike keeps its
// extreme at every zoom; a gap point breaks the join, so a gap stays a gap.
void reduceToColumns(const ValueHistory& history, std::int64_t from, std::int64_t to,
                     std::vector<TrendColumn>& columns);

} // namespace quarn::polling
