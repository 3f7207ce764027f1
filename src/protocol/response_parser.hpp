#pragma once
// Checks the content of an answer, one token per call, against the layout of its function code:
// the rows of function_table.hpp give each answer's length and the allowed range of each byte
// that is checked. The frame codec has already checked the envelope (address, CRC, timing). The
// parser takes any well-formed answer, whatever was asked; the link holds it against its request
// afterwards (answer_fit.hpp).
//
// A check stands at a wire offset, the byte it waits for: 0 the address (the Start token), 1 the
// function code, 2 the byte after it; in an answer with a length byte, data byte dn is at offset
// 3 + n. After the last data byte End is due. The data bytes are kept as they come, and once End
// has come the fields are taken out of them in wire order.

#include <array>
#include <cstdint>

#include "function_table.hpp"
#include "token.hpp"

namespace quarn::protocol {

// The answers to the device's own function codes 0x31, 0x33, 0x3E and 0x40 keep their fields in
// records of their own. A record's state is the offset its check stands at; the states named
// below are the length byte, the bytes with an allowed range, the End check, Done and Failed.

// Answer to 0x31 (factory values): length 12, d0d1, day, month, year, d5..d7, d8..d11 unused.
struct FactoryParser {
    static constexpr RequestType type = RequestType::ReadFactoryValues;
    enum class State : std::uint8_t {
        AwaitStart = 0,
        AwaitFunction = 1,
        AwaitLength = 2,
        Day = 5,   // 1..31
        Month = 6, // 1..12
        Year = 7,  // 0..99
        AwaitEnd = 15,
        Done = 16,
        Failed = 17,
    };
    State state = State::AwaitStart;
    std::array<std::uint8_t, 13> content{}; // from offset 2: the length byte, d0..d11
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
    static constexpr RequestType type = RequestType::Read33;
    enum class State : std::uint8_t {
        AwaitStart = 0,
        AwaitFunction = 1,
        AwaitLength = 2,
        D10 = 13, // 0..10
        AwaitEnd = 24,
        Done = 25,
        Failed = 26,
    };
    State state = State::AwaitStart;
    std::array<std::uint8_t, 22> content{}; // from offset 2: the length byte, d0..d20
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
    static constexpr RequestType type = RequestType::ReadOperatingData3e;
    enum class State : std::uint8_t {
        AwaitStart = 0,
        AwaitFunction = 1,
        AwaitLength = 2,
        D2 = 5,   // 1..3, stored minus 1
        D3 = 6,   // 1..10
        D4 = 7,   // 1..32
        D16 = 19, // 0..3
        D17 = 20, // 0..15
        AwaitEnd = 22,
        Done = 23,
        Failed = 24,
    };
    State state = State::AwaitStart;
    std::array<std::uint8_t, 20> content{}; // from offset 2: the length byte, d0..d18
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
    static constexpr RequestType type = RequestType::ReadError;
    enum class State : std::uint8_t {
        AwaitStart = 0,
        AwaitFunction = 1,
        AwaitLength = 2,
        AwaitEnd = 49,
        Done = 50,
        Failed = 51,
    };
    State state = State::AwaitStart;
    std::array<std::uint8_t, 47> content{}; // from offset 2: the length byte, d0..d45
    std::array<std::uint16_t, 20> values{};

    void feed(Token token);
    void reset() { *this = ErrorDataParser{}; }
};

struct ResponseParser {
    enum class State : std::uint8_t {
        AwaitStart = 0,
        AwaitFunction = 1,
        Checking = 2, // the function code has come; `layout` says what follows
        Done = 18,
        Failed = 19,
    };

    State state = State::AwaitStart;
    // The row of functionTable (requestTypeCount: an exception), from the function code on. An
    // answer with a record of its own is checked by that record; the others stand at `offset` with
    // their bytes in `content`.
    std::uint8_t layout = 0;
    std::uint8_t offset = 0;
    std::array<std::uint8_t, 33> content{}; // from offset 2: at most a byte count and 32 data bytes
    std::uint8_t function = 0;              // function code received, bit 7 included
    std::uint8_t aux = 0;                   // read: byte count; exception: exception code - 1
    std::uint8_t count = 0;                 // 16-bit values stored in `items`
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

} // namespace quarn::protocol
