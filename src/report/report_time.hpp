#pragma once
// The report's times: the PC's local calendar (or UTC where it has none) of a wall-clock time in
// ms since the Unix epoch, through the event log's calendar (records/event_log.hpp).

#include <cstdint>
#include <string>

#include "records/event_log.hpp"

namespace quarn::polling {

// `ms` (wall clock, ms since the epoch) as "2026-12-14 13:05:09", with ".123" when `millis`.
std::string reportTimeText(LocalTimeOf localTime, std::int64_t ms, bool millis = false);
// The date ("2026-12-14") and the clock time ("13:05:09") of `ms`.
std::string reportDateText(LocalTimeOf localTime, std::int64_t ms);
std::string reportClockText(LocalTimeOf localTime, std::int64_t ms);
// The PC's offset from UTC at `ms`, in ms (0 where it has no local time).
std::int64_t localOffsetMs(LocalTimeOf localTime, std::int64_t ms);

// `value` / `by` rounded towards minus infinity (`by` > 0): a time before the epoch falls in the
// second or ms that holds it.
constexpr std::int64_t floorDiv(std::int64_t value, std::int64_t by) {
    const std::int64_t quotient = value / by;
    return value % by < 0 ? quotient - 1 : quotient;
}

} // namespace quarn::polling
