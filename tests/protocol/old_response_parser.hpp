#pragma once
// The response parser as it was before the answer table, kept only to compare it with the
// table-driven parser on fuzzed answers (differential_parser_test.cpp).
#include <array>
#include <cstdint>

#include "protocol/response.hpp"
#include "protocol/token.hpp"

namespace quarn::protocol::old {

// Answer to 0x31 (factory values): length 12, d0d1, day, month, year, d5..d7, d8..d11 unused.
struct FactoryParser {
    enum class State : std::uint8_t {
        AwaitStart = 0,
        AwaitFunction = 1,
        AwaitLength = 2,
        D0 = 3,
        D1 = 4,
        Day = 5,   // 1..31
        Month = 6, // 1..12
        Year = 7,  // 0..99
        D5 = 8,
        D6 = 9,
        D7 = 10,
        SkipD8 = 11,
        SkipD9 = 12,
        SkipD10 = 13,
        SkipD11 = 14,
        AwaitEnd = 15,
        Done = 16,
        Failed = 17,
    };
    State state = State::AwaitStart;
    std::uint16_t d0d1 = 0;
    std::uint8_t day = 0;
    std::uint8_t month = 0;
    std::uint8_t year = 0;
    std::uint8_t d5 = 0;
    std::uint8_t d6 = 0;
    std::uint8_t d7 = 0;

    void feed(Token token);
    void reset() { *this = FactoryParser{}; }
};

// Answer to 0x33: length 21, d0d1, d3, d5d6, d7d8, d10 (0..10); the other bytes unused.
struct Data33Parser {
    enum class State : std::uint8_t {
        AwaitStart = 0,
        AwaitFunction = 1,
        AwaitLength = 2,
        D0 = 3,
        D1 = 4,
        SkipD2 = 5,
        D3 = 6,
        SkipD4 = 7,
        D5 = 8,
        D6 = 9,
        D7 = 10,
        D8 = 11,
        SkipD9 = 12,
        D10 = 13,     // 0..10
        SkipD11 = 14, // 14..23 skip d11..d20
        SkipD20 = 23,
        AwaitEnd = 24,
        Done = 25,
        Failed = 26,
    };
    State state = State::AwaitStart;
    std::uint16_t d0d1 = 0;
    std::uint8_t d3 = 0;
    std::uint16_t d5d6 = 0;
    std::uint16_t d7d8 = 0;
    std::uint8_t d10 = 0;

    void feed(Token token);
    void reset() { *this = Data33Parser{}; }
};

// Answer to 0x3E (operating data): length 19.
struct OperatingParser {
    enum class State : std::uint8_t {
        AwaitStart = 0,
        AwaitFunction = 1,
        AwaitLength = 2,
        D0 = 3,
        D1 = 4,
        D2 = 5, // 1..3, stored minus 1
        D3 = 6, // 1..10
        D4 = 7, // 1..32
        D5 = 8,
        D6 = 9, // 9..12: d6..d9, one 32-bit value, high byte first
        D7 = 10,
        D8 = 11,
        D9 = 12,
        D10 = 13,
        D11 = 14,
        D12 = 15, // 15..18: d12..d15, one 32-bit value
        D13 = 16,
        D14 = 17,
        D15 = 18,
        D16 = 19, // 0..3
        D17 = 20, // 0..15
        SkipD18 = 21,
        AwaitEnd = 22,
        Done = 23,
        Failed = 24,
    };
    State state = State::AwaitStart;
    std::uint16_t d0d1 = 0;
    std::uint8_t d2 = 0; // d2 - 1, 0..2
    std::uint8_t d3 = 0;
    std::uint8_t d4 = 0;
    std::uint8_t d5 = 0;
    std::uint32_t d6to9 = 0;
    std::uint16_t d10d11 = 0;
    std::uint32_t d12to15 = 0;
    std::uint8_t d16 = 0;
    std::uint8_t d17 = 0;

    void feed(Token token);
    void reset() { *this = OperatingParser{}; }
};

// Answer to 0x40 (error counters): length 46, twenty 16-bit values, d40..d45 unused.
struct ErrorDataParser {
    enum class State : std::uint8_t {
        AwaitStart = 0,
        AwaitFunction = 1,
        AwaitLength = 2,
        FirstValueByte = 3, // 3..42: the twenty values, high byte then low byte
        LastValueByte = 42,
        FirstSkip = 43, // 43..48: skip d40..d45
        LastSkip = 48,
        AwaitEnd = 49,
        Done = 50,
        Failed = 51,
    };
    State state = State::AwaitStart;
    std::array<std::uint16_t, 20> values{};

    void feed(Token token);
    void reset() { *this = ErrorDataParser{}; }
};

struct ResponseParser {
    enum class State : std::uint8_t {
        AwaitStart = 0,
        AwaitFunction = 1,
        Factory = 2,   // tokens go to `factory`
        ErrorData = 3, // tokens go to `errorData`
        Data33 = 4,    // tokens go to `data33`
        Operating = 5, // tokens go to `operating`
        WriteAddressHigh = 6,
        WriteAddressLow = 7,
        WriteQuantityHigh = 8, // must be 0x00
        WriteQuantityLow = 9,  // must be 0x01
        ReadByteCount = 10,    // 2, 4, 8, 16 or 32
        ReadValueHigh = 11,
        ReadValueLow = 12,
        AckLength = 13,       // must be 1
        AckStatus = 14,       // 0 or 1
        ExceptionLength = 15, // must be 1
        ExceptionCode = 16,   // 1..4
        AwaitEnd = 17,
        Done = 18,
        Failed = 19,
    };

    State state = State::AwaitStart;
    std::uint8_t function = 0; // function code received, bit 7 included
    std::uint8_t aux = 0;      // read: byte count; exception: exception code - 1
    std::uint8_t count = 0;    // 16-bit values stored in `items`
    // Read: the registers; write: the echoed address; acknowledgement: the status in items[0].
    std::array<std::uint16_t, 16> items{};
    FactoryParser factory;
    Data33Parser data33;
    OperatingParser operating;
    ErrorDataParser errorData;

    // Consumes one token, whether it fits or not. Done and Failed are left only by reset;
    // a further token makes either of them Failed.
    void feed(Token token);
    void reset() { *this = ResponseParser{}; }

    bool isDone() const { return state == State::Done; }
    bool isFailed() const { return state == State::Failed; }
};

Response decode(const ResponseParser& parser);

} // namespace quarn::protocol::old
