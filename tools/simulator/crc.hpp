#pragma once
// The device's own CRC-16/MODBUS (polynomial 0xA001 reflected, start 0xFFFF, no final XOR),
// table driven as small firmware does it. The low byte of the CRC goes on the wire first.

#include <array>
#include <cstdint>
#include <span>

namespace quarn::simulator {

inline constexpr std::array<std::uint16_t, 256> crcTable = [] {
    std::array<std::uint16_t, 256> table{};
    for (unsigned n = 0; n < 256; ++n) {
        unsigned crc = n;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1U) != 0 ? (crc >> 1) ^ 0xA001U : crc >> 1;
        }
        table[n] = static_cast<std::uint16_t>(crc);
    }
    return table;
}();

constexpr std::uint16_t crcOf(std::span<const std::uint8_t> bytes) {
    std::uint16_t crc = 0xFFFF;
    for (const std::uint8_t byte : bytes) {
        crc = static_cast<std::uint16_t>((crc >> 8) ^ crcTable[(crc ^ byte) & 0xFFU]);
    }
    return crc;
}

// True when the last two bytes are the CRC of the bytes before them, low byte first.
constexpr bool hasValidCrc(std::span<const std::uint8_t> frame) {
    if (frame.size() < 3) {
        return false;
    }
    const std::uint16_t crc = crcOf(frame.first(frame.size() - 2));
    return frame[frame.size() - 2] == (crc & 0xFFU) && frame[frame.size() - 1] == (crc >> 8);
}

} // namespace quarn::simulator
