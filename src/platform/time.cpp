#include "time.hpp"

#include <chrono>

namespace quarn::platform {
namespace {

// Puts the monotonic reading about 31 years past its source's own zero (often the boot), so
// that 0 never stands for a recent time.
constexpr std::int64_t monotonicOffsetMicros = 1'000'000'000'000'000;

template <class Clock>
std::int64_t microsOf() {
    using namespace std::chrono;
    return static_cast<std::int64_t>(
        duration_cast<microseconds>(Clock::now().time_since_epoch()).count());
}

} // namespace

std::int64_t Time::monotonicNow() {
    return (microsOf<std::chrono::steady_clock>() + monotonicOffsetMicros) * 1000;
}

std::int64_t Time::wallNow() {
    return microsOf<std::chrono::system_clock>() * 1000;
}

} // namespace quarn::platform
