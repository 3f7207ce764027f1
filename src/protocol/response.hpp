#pragma once
// What the device answered, decoded: a type byte (20 = no response) and twenty 16-bit words.

#include <array>
#include <cstdint>

namespace quarn::protocol {

enum class ResponseType : std::uint8_t {
    Exception = 0,       // w0 = exception code - 1 (0..3), w1 = RequestType that failed
    FactoryValues = 1,   // 0x31
    ErrorData = 2,       // 0x40, twenty counters
    Data33 = 3,          // 0x33
    OperatingData3e = 4, // 0x3E
    Ack34 = 5,           // the acknowledgements: w0 = status 0 or 1
    Ack35 = 6,
    Ack36 = 7,
    Ack37 = 8,
    Ack38 = 9,
    Ack39 = 10,
    Ack3B = 11,
    Ack3F = 12,
    Ack44 = 13,
    WriteAck = 14, // w0 = register index of the echoed address
    Value16 = 15,  // w0 = register value
    Value32 = 16,  // w0 = first register received (high half), w1 = second
    Value64 = 17,  // w0..w3 in the order received
    Text16 = 18,   // w0..w7: 16 characters, earlier character in the high byte
    Text32 = 19,   // w0..w15: 32 characters
    None = 20,     // no answer, or an answer that did not decode
};

inline constexpr std::size_t responseWordCount = 20;

struct Response {
    std::array<std::uint16_t, responseWordCount> words{};
    std::uint8_t type = static_cast<std::uint8_t>(ResponseType::None);

    constexpr ResponseType kind() const { return static_cast<ResponseType>(type); }
    constexpr bool isEmpty() const { return type == static_cast<std::uint8_t>(ResponseType::None); }
    constexpr bool is(ResponseType t) const { return type == static_cast<std::uint8_t>(t); }
    // The empty response: all words 0, type 20.
    static constexpr Response empty() { return Response{}; }

    friend constexpr bool operator==(const Response&, const Response&) = default;
};

} // namespace quarn::protocol
