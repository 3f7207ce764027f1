#pragma once
// The vocabulary of every exchange with the inverter: one Request, answered by one Response.
// The request kinds and their function codes are the rows of function_table.hpp.

#include <cstdint>

#include "function_table.hpp"

namespace quarn::protocol {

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
