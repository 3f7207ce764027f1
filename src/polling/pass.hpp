#pragma once
// One pass of the polling cycle as every view sees it: its time is stamped once, at the start of
// the pass, and handed down by value; no view reads a clock of its own.

#include <cstdint>
#include <optional>

#include "polling/scheduler.hpp"

namespace quarn::polling {

struct Pass {
    std::int64_t now = 0;        // monotonic clock, µs: intervals, deadlines, refresh rates
    std::int64_t wallMicros = 0; // wall clock, µs since the epoch: dates files, rows and trends
    ScheduleResult result;       // what the scheduler gave this pass
    bool connected = false;      // identified, the clients take turns
    std::optional<std::uint16_t> deviceType; // the device type word while the cache holds one
};

} // namespace quarn::polling
