#pragma once
// The byte helpers of the wire format. A 16-bit word travels high byte first.

#include <cstdint>

namespace quarn::protocol {

// Set in the function code of an answer that reports an exception instead of data.
inline constexpr std::uint8_t exceptionBit = 0x80;

constexpr std::uint8_t highByte(std::uint16_t word) {
    return static_cast<std::uint8_t>(word >> 8);
}
constexpr std::uint8_t lowByte(std::uint16_t word) {
    return static_cast<std::uint8_t>(word);
}

// A word built from its two bytes as they arrive: first the high byte, then the low byte added.
constexpr std::uint16_t withHighByte(std::uint8_t byte) {
    return static_cast<std::uint16_t>(byte << 8);
}
constexpr std::uint16_t withLowByte(std::uint16_t word, std::uint8_t byte) {
    return static_cast<std::uint16_t>(word | byte);
}

} // namespace quarn::protocol
