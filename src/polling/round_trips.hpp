#pragma once
// Round trips over a network port: for every answered exchange the time from the request's
// first byte handed to the port to the answer's last byte read, beside the time its bytes take
// on the device's line (the device server still sends them at 57600 baud). What the network adds
// is the round trip beyond the time on the wire (with the device's own answer time, which the
// line's deadline already covers).
//
// The last `capacity` exchanges are kept in a fixed ring; the 99th percentile is taken from a
// copy on the stack, so that neither recording nor the figures allocate. From them comes the
// allowance to suggest:
//
//   kept exchanges          | suggestion
//   ------------------------+---------------------------------------------------------------
//   fewer than fewestForSuggestion | none yet
//   enough                  | 3 × the 99th percentile of (round trip − time on the wire),
//                           | rounded up to suggestionStep, at least suggestionStep and at most
//                           | largestSuggestion (the largest allowance the settings take)
//
// A late answer counts with its real round trip, from the missed request's first byte to the
// late answer's last byte: an allowance taken only from the answers that came in time would
// never grow to cover those that did not. A missed answer that never comes, an answer spoiled
// on the way (bad CRC, wrong address, ...) and bytes dropped between exchanges are not counted.

#include <array>
#include <cstddef>
#include <cstdint>

#include "protocol/exchange_record.hpp"

namespace quarn::polling {

// The device's line: 57600 baud, ten bits a byte (8N1).
inline constexpr std::int64_t lineBaud = 57'600;
inline constexpr std::int64_t lineBitsPerByte = 10;

// The time `bytes` take on the device's line, µs, rounded to the nearest µs.
constexpr std::int64_t wireMicros(std::int64_t bytes) {
    return (bytes * lineBitsPerByte * 1'000'000 + lineBaud / 2) / lineBaud;
}

struct RoundTrip {
    std::int64_t roundTrip = 0; // µs, request's first byte to the answer's last
    std::int64_t wire = 0;      // µs, the request's and the answer's bytes on the line
    bool late = false;          // the answer came after its deadline and was dropped
};

// What the window shows; times in µs, -1 where there is nothing yet.
struct RoundTripFigures {
    std::size_t exchanges = 0; // the kept exchanges the figures are over
    std::size_t late = 0;      // of them late answers
    std::int64_t lastRoundTrip = -1;
    std::int64_t lastWire = -1;
    std::int64_t longestRoundTrip = -1;
    std::int64_t percentileRoundTrip = -1;  // the 99th percentile of the round trip
    std::int64_t percentileBeyondWire = -1; // the 99th percentile of round trip − time on the wire
    std::int64_t suggestedAllowance = -1;   // -1: not enough exchanges yet
};

class RoundTrips {
public:
    static constexpr std::size_t capacity = 1000;
    static constexpr std::size_t fewestForSuggestion = 50;
    static constexpr std::int64_t suggestionFactor = 3;
    static constexpr std::int64_t suggestionStep = 50'000;        // µs
    static constexpr std::int64_t largestSuggestion = 10'000'000; // µs
    static constexpr int percentile = 99;

    // Every record of the line, in the order the link reports them.
    void recorded(const protocol::ExchangeRecord& record);
    void add(const RoundTrip& trip);
    void clear();

    std::size_t size() const { return count < capacity ? count : capacity; }
    // Constant work in `capacity`, no allocation.
    RoundTripFigures figures() const;

private:
    std::array<RoundTrip, capacity> trips{};
    std::size_t count = 0;
    RoundTrip last;
    // The exchange whose answer was missed, until a late answer or the next record: its first
    // byte (-1 none) and its bytes on the wire so far.
    std::int64_t missedFirstByte = -1;
    std::int64_t missedBytes = 0;
};

// The allowance to suggest for a 99th percentile of `beyondWire` µs over `exchanges` kept
// exchanges; -1 when they are too few.
std::int64_t suggestAllowance(std::int64_t beyondWire, std::size_t exchanges);

} // namespace quarn::polling
