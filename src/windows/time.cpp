/*
 * Reads the system clock in whole microseconds and multiplies by 1000, so 1,500,000 µs gives
 * 1,500,000,000 ns.
 */
#include "time.hpp"

#include <chrono>

namespace quarn::windows {

std::int64_t Time::now() {
    using namespace std::chrono;
    const auto micros = duration_cast<microseconds>(system_clock::now().time_since_epoch());
    return static_cast<std::int64_t>(micros.count()) * 1000;
}

}  // namespace quarn::windows
