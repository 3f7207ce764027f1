#pragma once
#include <cstdint>

namespace quarn::windows {

// The system wall clock.
struct Time {
    // Nanoseconds since the Unix epoch at microsecond resolution (microseconds x 1000).
    static std::int64_t now();
};

}  // namespace quarn::windows
