#include "converters.hpp"

#include <cmath>
#include <limits>

namespace quarn::gui {

std::uint16_t registerWord(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    constexpr double lowest = std::numeric_limits<std::int32_t>::min();
    constexpr double highest = std::numeric_limits<std::int32_t>::max();
    const double inRange = value < lowest ? lowest : (value > highest ? highest : value);
    const auto whole = static_cast<std::int32_t>(inRange); // truncates toward zero
    return static_cast<std::uint16_t>(static_cast<std::uint32_t>(whole) & 0xFFFFU);
}

} // namespace quarn::gui
