/*
 * Parses a decimal device address into a byte: null text, text not starting with a digit, or text
 * with anything after the digits gives 0, and values above 100 are capped at 100.
 */
#include "address.hpp"

namespace quarn::polling {

std::uint8_t parseAddress(const char* text) {
    if (text == nullptr || *text < '0' || *text > '9') {
        return 0;
    }
    unsigned value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        // Saturates instead of overflowing: anything above 100 becomes 100.
        value = value > 100 ? value : value * 10 + static_cast<unsigned>(*text - '0');
    }
    // Trailing characters reject the text: "12a" gives 0.
    if (*text != '\0') {
        return 0;
    }
    // Example: "250" gives 250, capped to 100; "25" gives 25.
    return static_cast<std::uint8_t>(value > 100 ? 100 : value);
}

} // namespace quarn::polling
