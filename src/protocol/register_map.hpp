#pragma once
// The 185 device registers the program knows, named by register index 0..184. Only the
// encoder and the decoder translate between index and the Modbus address on the wire.

#include <cstdint>

#include "request.hpp"

namespace quarn::protocol {

enum class ValueKind : std::uint8_t {
    UInt16 = 0,      // unsigned 16-bit value or enumeration
    Int16 = 1,       // signed 16-bit value
    ScaleFactor = 2, // signed 16-bit power-of-ten exponent for other registers
    Reserved3 = 3,   // defined, used by no register
    UInt32 = 4,      // two registers
    UInt64 = 5,      // four registers, used by no register
    Text16 = 6,      // 16 characters in 8 registers
    Text32 = 7,      // 32 characters in 16 registers
    NoRegister = 8,  // the index names no register
};

inline constexpr std::uint8_t registerCount = 185;
inline constexpr std::uint8_t noRegister = 185; // the index that names no register

// Size of a value of this kind in bytes (0 for NoRegister).
std::uint8_t valueSize(ValueKind kind);

ValueKind valueKind(std::uint8_t index);           // NoRegister for 185..255
std::uint16_t registerAddress(std::uint8_t index); // 0 for an index above 184
std::uint8_t registerIndex(std::uint16_t address); // 185 for an address not in the map
std::uint8_t readQuantity(std::uint8_t index);     // registers a Read asks for; 0 for none
bool isReadable(std::uint8_t index);
bool isWritable(std::uint8_t index);

} // namespace quarn::protocol
