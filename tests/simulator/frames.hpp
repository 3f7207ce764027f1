#pragma once
// Frames for the simulator tests, written as the bytes on the wire. The CRC is appended with a
// plain bitwise CRC-16/MODBUS of the tests' own, so a fault in the device's table-driven CRC
// cannot hide behind the same fault here.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace quarn::simulator::test {

using Bytes = std::vector<std::uint8_t>;

inline std::uint16_t referenceCrc(const Bytes& bytes, std::size_t count) {
    std::uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < count; ++i) {
        crc = static_cast<std::uint16_t>(crc ^ bytes[i]);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1U) != 0 ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001U)
                                  : static_cast<std::uint16_t>(crc >> 1);
        }
    }
    return crc;
}

inline Bytes withCrc(Bytes frame) {
    const std::uint16_t crc = referenceCrc(frame, frame.size());
    frame.push_back(static_cast<std::uint8_t>(crc));
    frame.push_back(static_cast<std::uint8_t>(crc >> 8));
    return frame;
}

inline bool crcMatches(const Bytes& frame) {
    if (frame.size() < 3) {
        return false;
    }
    const std::uint16_t crc = referenceCrc(frame, frame.size() - 2);
    return frame[frame.size() - 2] == (crc & 0xFF) && frame[frame.size() - 1] == (crc >> 8);
}

inline std::string hex(const Bytes& bytes) {
    std::string text;
    for (const std::uint8_t byte : bytes) {
        char digits[4];
        std::snprintf(digits, sizeof digits, "%02X ", byte);
        text += digits;
    }
    return text;
}

// Read request for `quantity` registers at `address`, and a write of one register.
inline Bytes readFrame(std::uint16_t address, std::uint16_t quantity, std::uint8_t device = 1) {
    return withCrc({device, 0x03, static_cast<std::uint8_t>(address >> 8),
                    static_cast<std::uint8_t>(address), static_cast<std::uint8_t>(quantity >> 8),
                    static_cast<std::uint8_t>(quantity)});
}

inline Bytes writeFrame(std::uint16_t address, std::uint16_t value, std::uint8_t device = 1) {
    return withCrc({device, 0x10, static_cast<std::uint8_t>(address >> 8),
                    static_cast<std::uint8_t>(address), 0x00, 0x01, 0x02,
                    static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)});
}

} // namespace quarn::simulator::test
