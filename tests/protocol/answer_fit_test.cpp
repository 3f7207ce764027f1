// An answer is held against the request it answers: the function code (or its exception) and
// what a read or a write acknowledgement echoes of the request.
#include <gtest/gtest.h>

#include "protocol/answer_fit.hpp"
#include "protocol/register_map.hpp"
#include "wire.hpp"

using namespace quarn::protocol;
using namespace quarn::protocol::test;

namespace {

// Index 4 is one register at 40068, index 24 two at 40094, index 0 sixteen at 40004 (a text of
// 32 characters); index 61 (40340) and index 62 (40341) may be written.
const Request read4 = Request(RequestType::Read, 4);
const Request read24 = Request(RequestType::Read, 24);
const Request read0 = Request(RequestType::Read, 0);
const Request write61 = Request(RequestType::Write, 61 | 480U << 16);
const Request inverterOn = Request(RequestType::Command35, 0);
const Request factory = Request(RequestType::ReadFactoryValues, 0);
const Request reduction = Request(RequestType::Command44, 50);

Bytes registers(std::uint8_t byteCount) {
    return Bytes{0x03, byteCount} + Bytes(byteCount, 0x41);
}

struct Case {
    const char* name;
    Request asked;
    Bytes answer; // function code, then data bytes
    bool fits;
};

const Case cases[] = {
    // reads: the byte count is twice the quantity asked
    {"read of one register, two bytes", read4, {0x03, 2, 0x12, 0x34}, true},
    {"read of one register, four bytes", read4, registers(4), false},
    {"read of two registers, four bytes", read24, registers(4), true},
    {"read of two registers, two bytes", read24, registers(2), false},
    {"read of two registers, eight bytes", read24, registers(8), false},
    {"read of sixteen registers, thirty-two bytes", read0, registers(32), true},
    {"read of sixteen registers, sixteen bytes", read0, registers(16), false},
    {"read answered by a write acknowledgement", read4, {0x10, 0x9C, 0x84, 0x00, 0x01}, false},
    {"read answered by an acknowledgement", read4, {0x35, 1, 1}, false},
    {"read refused", read4, {0x83, 1, 2}, true},
    {"read refused as if it were a write", read4, {0x90, 1, 2}, false},
    // writes: the acknowledgement echoes the register address and the quantity written
    {"write acknowledged", write61, {0x10, 0x9D, 0x94, 0x00, 0x01}, true},
    {"write acknowledged for the next register", write61, {0x10, 0x9D, 0x95, 0x00, 0x01}, false},
    {"write acknowledged for the register before", write61, {0x10, 0x9D, 0x93, 0x00, 0x01}, false},
    {"write acknowledged with the high byte of another address",
     write61,
     {0x10, 0x9C, 0x94, 0x00, 0x01},
     false},
    {"write answered by a read", write61, {0x03, 2, 0x01, 0xE0}, false},
    {"write refused", write61, {0x90, 1, 4}, true},
    {"write refused as if it were a read", write61, {0x83, 1, 4}, false},
    // the device's own codes: the answer of the code asked
    {"inverter on acknowledged", inverterOn, {0x35, 1, 1}, true},
    {"inverter on acknowledged as inverter off", inverterOn, {0x34, 1, 1}, false},
    {"inverter on acknowledged as reduction", inverterOn, {0x44, 1, 0}, false},
    {"inverter on refused", inverterOn, {0xB5, 1, 1}, true},
    {"inverter on refused as inverter off", inverterOn, {0xB4, 1, 1}, false},
    {"reduction acknowledged", reduction, {0x44, 1, 1}, true},
    {"factory values", factory, factoryAnswer(), true},
    {"factory values answered by data 0x33", factory, data33Answer(), false},
    {"factory values answered by operating data", factory, operatingAnswer(), false},
    {"factory values answered by error counters", factory, errorDataAnswer(), false},
    {"factory values refused", factory, {0xB1, 1, 1}, true},
};

TEST(AnswerFit, AnswerMustCarryTheCodeAskedAndEchoTheRequest) {
    for (const Case& c : cases) {
        const ResponseParser answer = parsed(c.answer);
        ASSERT_TRUE(answer.isDone()) << c.name << ": the answer itself is well-formed";
        EXPECT_EQ(answerFits(c.asked, answer), c.fits) << c.name;
    }
}

// A request that was never sent, or an answer that is not complete, fits nothing.
TEST(AnswerFit, NothingFitsWithoutARequestOrAWholeAnswer) {
    EXPECT_FALSE(answerFits(Request::empty(), parsed({0x03, 2, 0x12, 0x34})));
    EXPECT_FALSE(answerFits(Request::empty(), parsed({0x83, 1, 2})));
    EXPECT_FALSE(answerFits(read4, parsed({0x03, 2, 0x12})));
    EXPECT_FALSE(answerFits(read4, ResponseParser{}));
}

// Every request kind fits an exception of its own code and no other code's exception, and the
// answer of every other row's code is refused (the table walked both ways).
TEST(AnswerFit, EachKindTakesOnlyItsOwnCode) {
    for (const FunctionRow& asked : functionTable) {
        const Request request(asked.type, 4 | 1U << 16); // index 4: readable and writable
        for (const FunctionRow& other : functionTable) {
            const auto refused = static_cast<std::uint8_t>(other.code | exceptionBit);
            EXPECT_EQ(answerFits(request, parsed({refused, 1, 1})), other.type == asked.type)
                << unsigned{asked.code} << " asked, exception of " << unsigned{other.code};
        }
    }
}

} // namespace
