#pragma once
// A clock that moves only when a test moves it: Time::now in nanoseconds, like the real one.
#include <cstdint>

namespace quarn::test {

struct VirtualTime {
    static inline std::int64_t micros = 1'700'000'000'000'000;  // some wall-clock moment
    static std::int64_t now() { return micros * 1000; }
    static void advance(std::int64_t us) { micros += us; }
};

}  // namespace quarn::test
