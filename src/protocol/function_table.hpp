#pragma once
// The function codes the program speaks, one row each: the code on the wire, the words the line
// view uses for it, what follows the code in the request, how the answer is laid out and which
// ranges its bytes must keep, the Response it decodes to, and what the answer must echo of its
// request. The encoder, the frame codec, the parser, the decoder, the answer check and the line
// view all read this table; nothing else names a function code.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "bytes.hpp"
#include "response.hpp"

namespace quarn::protocol {

// The request kinds; the value is the type byte of a Request and the row of functionTable.
enum class RequestType : std::uint8_t {
    Read = 0,                // w0 low byte = register index
    Write = 1,               // w0 low byte = register index, w1 = value
    ReadFactoryValues = 2,   //
    Read33 = 3,              //
    ReadOperatingData3e = 4, //
    Command34 = 5,           //
    Command35 = 6,           //
    Command36 = 7,           //
    Command37 = 8,           //
    Command38 = 9,           // w0 = 16-bit value
    Command39 = 10,          //
    Command3B = 11,          // w0 low byte = value
    Command3F = 12,          // w0 = sign bit 15 + magnitude 0..3200, w1, w2, w3
    Command44 = 13,          // w0 low byte = percentage 0..100
    ReadError = 14,          //
    None = 15,               // nothing is sent
};

inline constexpr std::uint8_t requestTypeCount = 15; // the types that go on the wire

// What follows the function code of a request.
enum class RequestLayout : std::uint8_t {
    Register,      // register address, quantity
    RegisterValue, // register address, quantity 1, byte count 2, the value
    One,           // length 1, 0x01
    Word,          // length 2, w0 high byte first
    Byte,          // length 1, w0's low byte
    Percentage,    // length 1, w0 when it is at most 100, else 0
    FourWords,     // length 13, w0..w3 high byte first, five zero bytes
};

// What follows the function code of an answer, and so which fields the answer holds.
enum class AnswerShape : std::uint8_t {
    Read,            // byte count N, then N/2 registers, each high byte first
    Write,           // no length byte: the register address and the quantity echoed
    Acknowledgement, // length 1, status
    Exception,       // length 1, exception code
    Factory,         // the answers with a record of their own in the parser
    Data33,
    Operating,
    ErrorData,
};

// What an answer must echo of its request, besides its function code (or the function code with
// bit 7 set, an exception).
enum class Echo : std::uint8_t {
    Nothing,
    ByteCount,          // the byte count is twice the quantity asked
    AddressAndQuantity, // the register address and the quantity written
};

// A byte with an allowed range: its wire offset and the lowest and highest value it may hold.
// A length byte is a range of one value. Offset 0 is the address, 1 the function code, and data
// byte dn is at 3 + n after a length byte.
struct Range {
    std::uint8_t offset = 0; // 0 ends the row's ranges
    std::uint8_t lowest = 0;
    std::uint8_t highest = 0;
};

// The offset of an answer's End check for a read answer: 3 + the byte count at offset 2.
inline constexpr std::uint8_t byteCounted = 0;

struct AnswerLayout {
    AnswerShape shape;
    std::uint8_t endAt; // offset of the End check, or byteCounted
    Range ranges[6];    // a byte without a range may hold any value
};

struct FunctionRow {
    RequestType type;
    std::uint8_t code;     // the function code on the wire
    const char* words;     // how the line view names the request
    RequestLayout request; // what follows the code in the request
    AnswerLayout answer;   // what follows the code in the answer
    ResponseType response; // what the answer decodes to (a read: by its byte count)
    Echo echo;             // what the answer must echo of the request
};

namespace function_rows {
using enum AnswerShape;
using enum RequestLayout;
// clang-format off
inline constexpr FunctionRow table[requestTypeCount] = {
    // type, code, words, request layout,
    //     answer {shape, offset of End, ranges {offset, lowest, highest}}, response, echo
    {RequestType::Read, 0x03, "read", Register,
        {Read, byteCounted, {}}, ResponseType::Value16, Echo::ByteCount},
    // the answer echoes the register address, then the quantity 0x0001
    {RequestType::Write, 0x10, "write", RegisterValue,
        {Write, 6, {{4, 0, 0}, {5, 1, 1}}}, ResponseType::WriteAck, Echo::AddressAndQuantity},
    // length 12; d0d1, d2 day, d3 month, d4 year, d5, d6, d7; d8..d11 unused
    {RequestType::ReadFactoryValues, 0x31, "read factory values", One,
        {Factory, 15, {{2, 12, 12}, {5, 1, 31}, {6, 1, 12}, {7, 0, 99}}},
        ResponseType::FactoryValues, Echo::Nothing},
    // length 21; d0d1, d3, d5d6, d7d8, d10; d2, d4, d9, d11..d20 unused
    {RequestType::Read33, 0x33, "read data 0x33", One,
        {Data33, 24, {{2, 21, 21}, {13, 0, 10}}}, ResponseType::Data33, Echo::Nothing},
    // length 19; d0d1, d2, d3, d4, d5, d6..d9, d10d11, d12..d15, d16, d17; d18 unused
    {RequestType::ReadOperatingData3e, 0x3E, "read operating data", One,
        {Operating, 22, {{2, 19, 19}, {5, 1, 3}, {6, 1, 10}, {7, 1, 32}, {19, 0, 3}, {20, 0, 15}}},
        ResponseType::OperatingData3e, Echo::Nothing},
    // the acknowledgements: length 1, status 0 or 1
    {RequestType::Command34, 0x34, "command: inverter off", One,
        {Acknowledgement, 4, {{2, 1, 1}, {3, 0, 1}}}, ResponseType::Ack34, Echo::Nothing},
    {RequestType::Command35, 0x35, "command: inverter on", One,
        {Acknowledgement, 4, {{2, 1, 1}, {3, 0, 1}}}, ResponseType::Ack35, Echo::Nothing},
    {RequestType::Command36, 0x36, "command 0x36", One,
        {Acknowledgement, 4, {{2, 1, 1}, {3, 0, 1}}}, ResponseType::Ack36, Echo::Nothing},
    {RequestType::Command37, 0x37, "command 0x37", One,
        {Acknowledgement, 4, {{2, 1, 1}, {3, 0, 1}}}, ResponseType::Ack37, Echo::Nothing},
    // w0 is the voltage in tenths of a volt
    {RequestType::Command38, 0x38, "command: CV mode on at", Word,
        {Acknowledgement, 4, {{2, 1, 1}, {3, 0, 1}}}, ResponseType::Ack38, Echo::Nothing},
    {RequestType::Command39, 0x39, "command: CV mode off", One,
        {Acknowledgement, 4, {{2, 1, 1}, {3, 0, 1}}}, ResponseType::Ack39, Echo::Nothing},
    {RequestType::Command3B, 0x3B, "command 0x3B", Byte,
        {Acknowledgement, 4, {{2, 1, 1}, {3, 0, 1}}}, ResponseType::Ack3B, Echo::Nothing},
    {RequestType::Command3F, 0x3F, "command 0x3F", FourWords,
        {Acknowledgement, 4, {{2, 1, 1}, {3, 0, 1}}}, ResponseType::Ack3F, Echo::Nothing},
    {RequestType::Command44, 0x44, "command: reduction", Percentage,
        {Acknowledgement, 4, {{2, 1, 1}, {3, 0, 1}}}, ResponseType::Ack44, Echo::Nothing},
    // length 46; twenty 16-bit values, each high byte first; d40..d45 unused
    {RequestType::ReadError, 0x40, "read error counters", One,
        {ErrorData, 49, {{2, 46, 46}}}, ResponseType::ErrorData, Echo::Nothing},
};
// clang-format on

// An exception answer (the asked function code with bit 7 set): length 1, exception code 1..4.
inline constexpr AnswerLayout exception = {Exception, 4, {{2, 1, 1}, {3, 1, 4}}};
} // namespace function_rows

inline constexpr const auto& functionTable = function_rows::table;
inline constexpr const AnswerLayout& exceptionAnswer = function_rows::exception;

// The index of the row whose function code is `code`; requestTypeCount for a code that no row
// has. The lookups that run in constant expressions go by index, not by pointer: GCC with the
// undefined-behaviour sanitizer takes no comparison of a row's address with null as constant.
constexpr std::uint8_t rowIndexOfCode(std::uint8_t code) {
    for (std::uint8_t i = 0; i < requestTypeCount; ++i) {
        if (functionTable[i].code == code) {
            return i;
        }
    }
    return requestTypeCount;
}

// The row of a request type; nullptr for None and unknown values.
constexpr const FunctionRow* rowOf(RequestType type) {
    const auto index = static_cast<std::uint8_t>(type);
    return index < requestTypeCount ? &functionTable[index] : nullptr;
}

// The row whose function code is `code`; nullptr for a code that no row has.
constexpr const FunctionRow* rowOfCode(std::uint8_t code) {
    const std::uint8_t index = rowIndexOfCode(code);
    return index < requestTypeCount ? &functionTable[index] : nullptr;
}

// Function code of a request type on the wire; 0 for None and unknown values.
constexpr std::uint8_t functionCode(RequestType type) {
    const auto index = static_cast<std::uint8_t>(type);
    return index < requestTypeCount ? functionTable[index].code : 0;
}

// The request type whose function code is `code`; nothing for a code that no type uses.
constexpr std::optional<RequestType> requestTypeOf(std::uint8_t code) {
    const std::uint8_t index = rowIndexOfCode(code);
    return index < requestTypeCount ? std::optional<RequestType>(functionTable[index].type)
                                    : std::nullopt;
}

// The byte count of a read answer: one, two, four, eight or sixteen registers.
constexpr bool isReadByteCount(std::uint8_t value) {
    return value == 2 || value == 4 || value == 8 || value == 16 || value == 32;
}

// Whether `value` may stand at wire `offset` of an answer laid out as `layout`: the one place
// that holds an answer's bytes against their ranges, for the parser as the bytes come and for
// the decoder once more on the fields taken out of them.
constexpr bool isAllowed(const AnswerLayout& layout, std::uint8_t offset, std::uint8_t value) {
    if (layout.endAt == byteCounted && offset == 2) {
        return isReadByteCount(value);
    }
    for (const Range& range : layout.ranges) {
        if (range.offset == offset) {
            return value >= range.lowest && value <= range.highest;
        }
    }
    return true;
}

// Data bytes of an answer that carries no length byte (the write acknowledgement's echo); 0 for
// an answer whose length stands in its third byte.
constexpr std::uint8_t lengthWithoutLengthByte(std::uint8_t code) {
    const std::uint8_t index = rowIndexOfCode(code);
    return index < requestTypeCount && functionTable[index].answer.shape == AnswerShape::Write
               ? static_cast<std::uint8_t>(functionTable[index].answer.endAt - 2)
               : 0;
}

namespace function_table_checks {

// Each row stands at its type's index, codes are distinct and none has bit 7 set, every fixed
// layout's ranges lie before its End, and a length byte's range is the length the End implies.
constexpr bool tableIsConsistent() {
    for (std::uint8_t i = 0; i < requestTypeCount; ++i) {
        const FunctionRow& row = functionTable[i];
        if (static_cast<std::uint8_t>(row.type) != i || (row.code & exceptionBit) != 0 ||
            row.code == 0 || rowIndexOfCode(row.code) != i) {
            return false;
        }
        const AnswerLayout& a = row.answer;
        if ((a.endAt == byteCounted) != (a.shape == AnswerShape::Read) ||
            (row.echo == Echo::ByteCount) != (row.request == RequestLayout::Register) ||
            (row.echo == Echo::AddressAndQuantity) !=
                (row.request == RequestLayout::RegisterValue)) {
            return false;
        }
        for (const Range& r : a.ranges) {
            if (r.offset != 0 && (r.offset >= a.endAt || r.lowest > r.highest)) {
                return false;
            }
            const bool lengthByte = r.offset == 2 && a.shape != AnswerShape::Write;
            if (lengthByte && (r.lowest != r.highest || r.lowest != a.endAt - 3)) {
                return false;
            }
        }
    }
    return true;
}
static_assert(tableIsConsistent());
static_assert(requestTypeCount == static_cast<std::uint8_t>(RequestType::None));

} // namespace function_table_checks

} // namespace quarn::protocol
