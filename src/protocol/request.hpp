#pragma once
// The vocabulary of every exchange with the inverter: one Request, answered by one Response.

#include <cstdint>
#include <optional>

namespace quarn::protocol {

// The request kinds; the value is the type byte of a Request.
enum class RequestType : std::uint8_t {
    Read = 0,                // 0x03, w0 low byte = register index
    Write = 1,               // 0x10, w0 low byte = register index, w1 = value
    ReadFactoryValues = 2,   // 0x31
    Read33 = 3,              // 0x33
    ReadOperatingData3e = 4, // 0x3E
    Command34 = 5,           // 0x34
    Command35 = 6,           // 0x35
    Command36 = 7,           // 0x36
    Command37 = 8,           // 0x37
    Command38 = 9,           // 0x38, w0 = 16-bit value
    Command39 = 10,          // 0x39
    Command3B = 11,          // 0x3B, w0 low byte = value
    Command3F = 12,          // 0x3F, w0 = sign bit 15 + magnitude 0..3200, w1, w2, w3
    Command44 = 13,          // 0x44, w0 low byte = percentage 0..100
    ReadError = 14,          // 0x40
    None = 15,               // nothing is sent
};

inline constexpr std::uint8_t requestTypeCount = 15; // the types that go on the wire

// Function code of a request type on the wire; 0 for None and unknown values.
constexpr std::uint8_t functionCode(RequestType type) {
    constexpr std::uint8_t codes[requestTypeCount] = {
        0x03, 0x10, 0x31, 0x33, 0x3E, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3B, 0x3F, 0x44, 0x40};
    const auto index = static_cast<std::uint8_t>(type);
    return index < requestTypeCount ? codes[index] : 0;
}

// The request type whose function code is `code`; nothing for a code that no type uses.
constexpr std::optional<RequestType> requestTypeOf(std::uint8_t code) {
    for (std::uint8_t t = 0; t < requestTypeCount; ++t) {
        const auto type = static_cast<RequestType>(t);
        if (functionCode(type) == code) {
            return type;
        }
    }
    return std::nullopt;
}

// A type byte (15 = no request) and four unsigned 16-bit parameter words. The words form one
// 64-bit payload, w0 in the lowest 16 bits: a write of 1 to register index 55 is 0x10037.
struct Request {
    std::uint8_t type = static_cast<std::uint8_t>(RequestType::None);
    std::uint16_t w0 = 0;
    std::uint16_t w1 = 0;
    std::uint16_t w2 = 0;
    std::uint16_t w3 = 0;

    constexpr Request() = default;
    constexpr Request(RequestType t, std::uint64_t payload)
        : type(static_cast<std::uint8_t>(t)), w0(static_cast<std::uint16_t>(payload)),
          w1(static_cast<std::uint16_t>(payload >> 16)),
          w2(static_cast<std::uint16_t>(payload >> 32)),
          w3(static_cast<std::uint16_t>(payload >> 48)) {}

    constexpr RequestType kind() const { return static_cast<RequestType>(type); }
    constexpr bool isEmpty() const { return type == static_cast<std::uint8_t>(RequestType::None); }
    // The empty request: type 15, all words 0.
    static constexpr Request empty() { return Request{}; }
    constexpr std::uint64_t payload() const {
        return std::uint64_t{w0} | std::uint64_t{w1} << 16 | std::uint64_t{w2} << 32 |
               std::uint64_t{w3} << 48;
    }

    // A read of the register `index`; the empty request when the register may not be read.
    static Request read(std::uint8_t index);
    // A write of `value` to the register `index`; the empty request when it may not be written.
    static Request write(std::uint8_t index, std::uint16_t value);

    friend constexpr bool operator==(const Request&, const Request&) = default;
};

} // namespace quarn::protocol
