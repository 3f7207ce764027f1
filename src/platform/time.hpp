#pragma once
#include <cstdint>

namespace quarn::platform {

// The two clocks of the program, in nanoseconds at microsecond resolution (microseconds x
// 1000). Every interval and deadline runs on the monotonic clock, which never steps when the
// PC's date or time is set; the wall clock is only for dates and times shown or written.
struct Time {
    // A clock that only moves forward, counted from a fixed point far enough in the past that
    // a reading is never near 0.
    static std::int64_t monotonicNow();
    // The system's date and time: nanoseconds since the Unix epoch.
    static std::int64_t wallNow();
};

} // namespace quarn::platform
