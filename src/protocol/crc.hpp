#pragma once
// CRC-16/MODBUS: start value 0xFFFF, reflected polynomial 0xA001, no final XOR. On the wire the
// low byte of the CRC comes first.

#include <cstdint>

namespace quarn::protocol {

inline constexpr std::uint16_t crcStart = 0xFFFF;

// The CRC after `byte` has been added to `crc`.
constexpr std::uint16_t crc16Update(std::uint16_t crc, std::uint8_t byte) {
    crc = static_cast<std::uint16_t>(crc ^ byte);
    for (int bit = 0; bit < 8; ++bit) {
        crc = (crc & 1U) != 0 ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001U)
                              : static_cast<std::uint16_t>(crc >> 1);
    }
    return crc;
}

} // namespace quarn::protocol
