/*
 * Turns Decimal values into doubles and into plain decimal text. format writes the sign, integer
 * digits and decimals into a fixed buffer through writeDigits. toString and toChars wrap it, and
 * toChars copies into a caller's buffer without allocating. decimalsText formats a double through
 * snprintf instead.
 */
#include "decimal.hpp"

#include <cstdio>
#include <iterator>

namespace quarn::polling {

double toDouble(const Decimal& decimal) {
    constexpr double powers[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10};
    const auto magnitude = static_cast<double>(decimal.magnitude);
    const int e = decimal.exponent;
    // Exponents beyond ±10 fall outside the table: a negative one gives 0 and a positive one
    // leaves the magnitude unscaled.
    const std::size_t power = static_cast<std::size_t>(e < 0 ? -e : e);
    const double value = power >= std::size(powers) ? (e < 0 ? 0.0 : magnitude)
                         : e < 0                    ? magnitude / powers[power]
                                                    : magnitude * powers[power];
    return decimal.negative ? -value : value;
}
namespace {

// Longest text: "-" + 20 digits + "." + 10 decimals, or 20 digits + 10 zeros.
constexpr std::size_t maxText = 33;

std::size_t format(const Decimal& d, char* out) {
    std::size_t length = 0;
    if (d.negative) {
        out[length++] = '-';
    }
    if (d.exponent >= 0) {
        length += writeDigits(d.magnitude, out + length);
        for (int i = 0; i < d.exponent && i < 10; ++i) {
            out[length++] = '0';
        }
        return length;
    }
    // The integer part, the point, then the last k digits of the magnitude as the decimals.
    const int k = d.exponent < -10 ? 10 : -d.exponent;
    // With magnitude 2375 and exponent -2 the divisor is 100, so 23 goes before the point and 75
    // after it, giving 23.75. Magnitude 5 gives 0 and a zero-padded "05", so 0.05.
    std::uint64_t divisor = 1;
    for (int i = 0; i < k; ++i) {
        divisor *= 10;
    }
    length += writeDigits(d.magnitude / divisor, out + length);
    out[length++] = '.';
    length += writeDigits(d.magnitude % divisor, out + length, static_cast<std::size_t>(k));
    return length;
}

} // namespace

std::string toString(const Decimal& decimal) {
    char text[maxText];
    return std::string(text, format(decimal, text));
}

std::size_t toChars(const Decimal& decimal, char* buffer, std::size_t size) {
    char text[maxText];
    const std::size_t length = format(decimal, text);
    if (size != 0) {
        // The text is cut to size - 1 characters so the NUL always fits, while the return value
        // still gives the full length. A result of size or more therefore shows that the text was
        // cut.
        const std::size_t copied = length < size ? length : size - 1;
        for (std::size_t i = 0; i < copied; ++i) {
            buffer[i] = text[i];
        }
        buffer[copied] = '\0';
    }
    return length;
}

std::string decimalsText(double value, int decimals) {
    char text[48];
    if (decimals < 0) {
        std::snprintf(text, sizeof text, "%.6g", value);
    } else {
        std::snprintf(text, sizeof text, "%.*f", decimals < 15 ? decimals : 15, value);
    }
    return text;
}

} // namespace quarn::polling
