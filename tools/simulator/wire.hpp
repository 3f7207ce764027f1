#pragma once
// Function codes the device serves and how long their requests are on the wire.

#include <cstdint>

namespace quarn::simulator {

inline constexpr std::uint8_t readHolding = 0x03;   // address, quantity
inline constexpr std::uint8_t writeMultiple = 0x10; // address, quantity, byte count, values
inline constexpr std::uint8_t exceptionBit = 0x80;

// Exception codes the device answers with.
inline constexpr std::uint8_t illegalFunction = 1;
inline constexpr std::uint8_t illegalDataAddress = 2;
inline constexpr std::uint8_t illegalDataValue = 3;

// The device-specific function codes. Each request carries a length byte and that many data
// bytes after the function code; `requestLength` is the length the device accepts.
struct SpecificFunction {
    std::uint8_t code;
    std::uint8_t requestLength;
};

inline constexpr SpecificFunction specificFunctions[] = {
    {0x31, 1},  // factory values: 12 data bytes back
    {0x33, 1},  // data block 0x33: 21 data bytes back
    {0x34, 1},  // inverter off
    {0x35, 1},  // inverter on
    {0x36, 1},  // acknowledged, no effect
    {0x37, 1},  // acknowledged, no effect
    {0x38, 2},  // constant-voltage mode on, voltage in 0.1 V
    {0x39, 1},  // constant-voltage mode off
    {0x3B, 1},  // one value byte, acknowledged
    {0x3E, 1},  // operating data: 19 data bytes back
    {0x3F, 13}, // four words and five zero bytes; status 0 above magnitude 3200
    {0x40, 1},  // error counters: 46 data bytes back
    {0x44, 1},  // power reduction in percent, 0..100
};

constexpr const SpecificFunction* findSpecificFunction(std::uint8_t code) {
    for (const SpecificFunction& function : specificFunctions) {
        if (function.code == code) {
            return &function;
        }
    }
    return nullptr;
}

} // namespace quarn::simulator
