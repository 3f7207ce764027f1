#pragma once
// Exact scaled values: raw register value x 10^scale, kept as integers and written digit by
// digit, never through floating point.

#include <cstddef>
#include <cstdint>
#include <string>

namespace quarn::polling {

// The most decimal digits a 64-bit unsigned value has.
inline constexpr std::size_t maxDigits = 20;

// Writes the decimal digits of `value` ("0" for zero) to `out`, with leading zeros up to `width`
// digits; `out` holds at least the larger of `width` and maxDigits characters. Returns how many
// characters were written (no NUL). The one digit conversion of the program's texts.
constexpr std::size_t writeDigits(std::uint64_t value, char* out, std::size_t width = 1) {
    std::size_t count = 1;
    for (std::uint64_t rest = value / 10; rest != 0; rest /= 10) {
        ++count;
    }
    const std::size_t length = width > count ? width : count;
    for (std::size_t i = length; i != 0; --i) {
        out[i - 1] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    return length;
}

// The value is (negative ? -1 : 1) * magnitude * 10^exponent. As built below, exponent lies in
// -10..10 and negative is set only for a magnitude of at least 1.
struct Decimal {
    std::int16_t exponent = 0;
    bool negative = false;
    std::uint64_t magnitude = 0;

    // For UInt16 and UInt32 registers (a Value32 is w0 * 65536 + w1).
    static constexpr Decimal fromUnsigned(std::uint64_t raw, std::int16_t exponent) {
        return {exponent, false, raw};
    }
    // For Int16 registers: bit 15 set means negative, magnitude 1..32768.
    static constexpr Decimal fromSigned16(std::uint16_t raw, std::int16_t exponent) {
        if ((raw & 0x8000u) == 0) {
            return {exponent, false, raw};
        }
        return {exponent, true, 65536u - std::uint64_t{raw}};
    }

    friend constexpr bool operator==(const Decimal&, const Decimal&) = default;
};

// True when the raw word of a scale-factor register, read as signed, lies in -10..10.
constexpr bool isValidScaleFactor(std::uint16_t word) {
    const auto value = static_cast<std::int16_t>(word);
    return value >= -10 && value <= 10;
}

// The scale factor held by a valid scale-factor word.
constexpr std::int16_t scaleExponent(std::uint16_t word) {
    return static_cast<std::int16_t>(word);
}

// The raw words the device sends for a value it does not report; shown as notAvailableText.
inline constexpr std::uint16_t notAvailable16 = 0xFFFF;
inline constexpr std::uint32_t notAvailable32 = 0xFFFFFFFF;
inline constexpr const char* notAvailableText = "----";

// The value as a double: the one rounding of magnitude x 10^exponent, so it equals the number
// its text reads as.
double toDouble(const Decimal& decimal);

// Plain decimal notation of the exact value: no rounding, no separators, no exponent; the
// number of decimals is -exponent, trailing zeros kept.
std::string toString(const Decimal& decimal);

// The same text into a caller's buffer, for the read-outs that must not allocate. Writes at
// most `size` - 1 characters and a NUL; returns the length of the whole text.
std::size_t toChars(const Decimal& decimal, char* buffer, std::size_t size);

// `value` with `decimals` digits after the point (at most 15), as its read-out shows it; with
// six significant digits when the decimals are unknown (-1).
std::string decimalsText(double value, int decimals);

} // namespace quarn::polling
