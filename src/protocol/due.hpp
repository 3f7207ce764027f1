#pragma once
// Moments at which a polling pass is due, in signed 64-bit microseconds of the program's clock.
// A deadline is missed when now is greater than it, so the pass that acts on it comes one
// microsecond later. INT64_MAX stands for never and stays never.

#include <cstdint>
#include <limits>

namespace quarn::protocol {

inline constexpr std::int64_t neverDue = std::numeric_limits<std::int64_t>::max();

// since + age, held at never instead of overflowing.
constexpr std::int64_t addSaturating(std::int64_t since, std::int64_t age) {
    return age > 0 && since > neverDue - age ? neverDue : since + age;
}

// The first moment at which `deadline` counts as missed.
constexpr std::int64_t momentAfter(std::int64_t deadline) {
    return addSaturating(deadline, 1);
}

} // namespace quarn::protocol
