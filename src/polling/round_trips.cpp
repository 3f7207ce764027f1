/*
 * Turns the link's exchange records into round trips kept in a ring of the last capacity
 * exchanges, pairing an exchange whose answer was missed with a late answer in the record right
 * after it. figures copies the kept trips to the stack and takes the longest and the 99th
 * percentile of the round trip and of the time beyond the wire, from which the suggested allowance
 * follows.
 */
#include "polling/round_trips.hpp"

#include <algorithm>

namespace quarn::polling {

using protocol::ExchangeOutcome;
using protocol::ExchangeRecord;

void RoundTrips::recorded(const ExchangeRecord& r) {
    // The missed exchange is taken and forgotten at once, so a late answer pairs only with the
    // record directly before it.
    const std::int64_t missed = missedFirstByte;
    missedFirstByte = -1;
    switch (r.outcome) {
    case ExchangeOutcome::Answered:
    case ExchangeOutcome::Exception:
        // Records with no request or no answer bytes give no round trip.
        if (r.requestLength > 0 && r.answerLength > 0) {
            add({r.lastAnswerByte - r.firstByte,
                 wireMicros(std::int64_t{r.requestLength} + r.answerLength), false});
        }
        return;
    case ExchangeOutcome::NoAnswer:
    case ExchangeOutcome::AnswerGap:
        // The answer may still come, as a late answer in the next record.
        if (r.requestLength > 0) {
            missedFirstByte = r.firstByte;
            missedBytes = std::int64_t{r.requestLength} + r.answerLength;
        }
        return;
    case ExchangeOutcome::LateAnswer:
        if (missed >= 0 && r.answerLength > 0) {
            add({r.lastAnswerByte - missed, wireMicros(missedBytes + r.answerLength), true});
        }
        return;
    case ExchangeOutcome::BadCrc:
    case ExchangeOutcome::WrongAddress:
    case ExchangeOutcome::WrongFunction:
    case ExchangeOutcome::BadLayout:
    case ExchangeOutcome::AnswerDoesNotFit:
    case ExchangeOutcome::SentAgain:
    case ExchangeOutcome::PortFailure:
    case ExchangeOutcome::StrayBytes:
        return;
    }
}

void RoundTrips::add(const RoundTrip& trip) {
    // The ring overwrites the oldest trip once full; count keeps growing and size caps it at
    // capacity.
    trips[count % capacity] = trip;
    ++count;
    last = trip;
}

void RoundTrips::clear() {
    count = 0;
    last = RoundTrip{};
    missedFirstByte = -1;
    missedBytes = 0;
}

std::int64_t suggestAllowance(std::int64_t beyondWire, std::size_t exchanges) {
    if (exchanges < RoundTrips::fewestForSuggestion) {
        return -1;
    }
    const std::int64_t step = RoundTrips::suggestionStep;
    const std::int64_t wanted =
        RoundTrips::suggestionFactor * std::max<std::int64_t>(beyondWire, 0);
    // For example a beyondWire of 40,000 µs wants 120,000 µs, which rounds up to 150,000; a
    // negative beyondWire counts as 0 and the clamp lifts it to 50,000.
    const std::int64_t rounded = (wanted + step - 1) / step * step;
    return std::clamp(rounded, step, RoundTrips::largestSuggestion);
}

RoundTripFigures RoundTrips::figures() const {
    RoundTripFigures f;
    const std::size_t n = size();
    f.exchanges = n;
    if (n == 0) {
        return f;
    }
    f.lastRoundTrip = last.roundTrip;
    f.lastWire = last.wire;
    // Nearest rank: the smallest value that at least `percentile` % of the values do not exceed.
    const std::size_t rank = (n * percentile + 99) / 100; // 1..n
    std::array<std::int64_t, capacity> values;
    for (std::size_t i = 0; i < n; ++i) {
        values[i] = trips[i].roundTrip;
        f.late += trips[i].late ? 1U : 0U;
    }
    const auto end = values.begin() + static_cast<std::ptrdiff_t>(n);
    const auto at = values.begin() + static_cast<std::ptrdiff_t>(rank - 1);
    // The longest is taken before nth_element, which reorders the copy.
    f.longestRoundTrip = *std::max_element(values.begin(), end);
    std::nth_element(values.begin(), at, end);
    f.percentileRoundTrip = *at;
    for (std::size_t i = 0; i < n; ++i) {
        // The copy is refilled from the ring because nth_element has permuted it.
        values[i] = trips[i].roundTrip - trips[i].wire;
    }
    std::nth_element(values.begin(), at, end);
    f.percentileBeyondWire = *at;
    f.suggestedAllowance = suggestAllowance(f.percentileBeyondWire, n);
    return f;
}

} // namespace quarn::polling
