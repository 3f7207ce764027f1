#pragma once
// Clocks that move only when a test moves them, in nanoseconds like quarn::platform::Time.
// `micros` is the monotonic clock; the wall clock runs with it, `wallOffsetMicros` apart, and
// a test can set it back or forward (stepWallClock) as a user setting the PC's time does.
#include <cstdint>

namespace quarn::test {

struct VirtualTime {
    static inline std::int64_t micros = 1'700'000'000'000'000; // some monotonic moment
    static inline std::int64_t wallOffsetMicros = 0;
    static std::int64_t monotonicNow() { return micros * 1000; }
    static std::int64_t wallNow() { return (micros + wallOffsetMicros) * 1000; }
    static void advance(std::int64_t us) { micros += us; }
    static void stepWallClock(std::int64_t us) { wallOffsetMicros += us; }
};

} // namespace quarn::test
