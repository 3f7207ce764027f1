/*
 * Holds the two numeric helpers the converters and editors share: registerWord narrows a double to
 * a register word, and onStepGrid snaps a spinner value back onto its grid.
 */
#include "converters.hpp"

#include <cmath>
#include <limits>

namespace quarn::polling {

std::uint16_t registerWord(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    constexpr double lowest = std::numeric_limits<std::int32_t>::min();
    constexpr double highest = std::numeric_limits<std::int32_t>::max();
    // Clamping first keeps the cast to int32 defined: 1e12 becomes 2147483647, whose low word is
    // 0xFFFF.
    const double inRange = value < lowest ? lowest : (value > highest ? highest : value);
    const auto whole = static_cast<std::int32_t>(inRange); // truncates toward zero
    return static_cast<std::uint16_t>(static_cast<std::uint32_t>(whole) & 0xFFFFU);
}

double onStepGrid(double value, double minimum, double step) {
    if (!(step > 0) || !std::isfinite(step) || !std::isfinite(value) || !std::isfinite(minimum)) {
        return value;
    }
    const double point = (std::round((value - minimum) / step) + minimum / step) * step;
    return std::fabs(value - point) <= stepGridTolerance * step ? point : value;
}

} // namespace quarn::polling
