// The table of function codes walked against answers written out by hand: each request kind's
// answer parses, decodes to the response of its kind and fits the request, and it is taken for
// no other kind's answer.
#include <gtest/gtest.h>

#include <set>

#include "protocol/answer_fit.hpp"
#include "protocol/function_table.hpp"
#include "wire.hpp"

using namespace quarn::protocol;
using namespace quarn::protocol::test;

namespace {

using RT = ResponseType;

// answer is content for parsed(): the function code first, then data bytes, so answer[0] is
// compared with the row's code.
struct Kind {
    RequestType type;
    Bytes answer; // function code, then data bytes
    ResponseType decodesTo;
};

// Index 4 (40068 = 0x9C84) is read and written.
const Kind kinds[] = {
    {RequestType::Read, {0x03, 2, 0x00, 0x07}, RT::Value16},
    {RequestType::Write, {0x10, 0x9C, 0x84, 0x00, 0x01}, RT::WriteAck},
    {RequestType::ReadFactoryValues, factoryAnswer(), RT::FactoryValues},
    {RequestType::Read33, data33Answer(), RT::Data33},
    {RequestType::ReadOperatingData3e, operatingAnswer(), RT::OperatingData3e},
    {RequestType::Command34, {0x34, 1, 1}, RT::Ack34},
    {RequestType::Command35, {0x35, 1, 1}, RT::Ack35},
    {RequestType::Command36, {0x36, 1, 0}, RT::Ack36},
    {RequestType::Command37, {0x37, 1, 1}, RT::Ack37},
    {RequestType::Command38, {0x38, 1, 1}, RT::Ack38},
    {RequestType::Command39, {0x39, 1, 1}, RT::Ack39},
    {RequestType::Command3B, {0x3B, 1, 1}, RT::Ack3B},
    {RequestType::Command3F, {0x3F, 1, 1}, RT::Ack3F},
    {RequestType::Command44, {0x44, 1, 1}, RT::Ack44},
    {RequestType::ReadError, errorDataAnswer(), RT::ErrorData},
};

// Each answer must parse to Done and decode to its own response type, and out of the requests of
// every kind it must fit only its own.
TEST(FunctionTable, EveryKindHasItsAnswerAndNoOther) {
    std::set<RequestType> seen;
    for (const Kind& k : kinds) {
        seen.insert(k.type);
        const FunctionRow* row = rowOf(k.type);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->code, k.answer[0]);
        const ResponseParser answer = parsed(k.answer);
        ASSERT_TRUE(answer.isDone()) << unsigned{row->code};
        EXPECT_EQ(decode(answer).kind(), k.decodesTo) << unsigned{row->code};
        for (const Kind& asked : kinds) {
            // The same argument, 4 | 1 << 16 = 0x10004, is used for every kind, so only the
            // request type varies between the tries.
            const Request request(asked.type, 4 | 1U << 16);
            EXPECT_EQ(answerFits(request, answer), asked.type == k.type)
                << unsigned{rowOf(asked.type)->code} << " asked, answer " << unsigned{row->code};
        }
    }
    // kinds must name as many distinct types as requestTypeCount, so no request type is missing or
    // listed twice.
    EXPECT_EQ(seen.size(), std::size_t{requestTypeCount});
}

TEST(FunctionTable, CodesAndRowsFindEachOther) {
    for (std::uint8_t t = 0; t < requestTypeCount; ++t) {
        const auto type = static_cast<RequestType>(t);
        const FunctionRow* row = rowOf(type);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->type, type);
        EXPECT_EQ(rowOfCode(row->code), row);
        EXPECT_NE(row->words, nullptr);
        // A code with exceptionBit set has no row of its own.
        EXPECT_EQ(rowOfCode(static_cast<std::uint8_t>(row->code | exceptionBit)), nullptr);
    }
    EXPECT_EQ(rowOf(RequestType::None), nullptr);
    EXPECT_EQ(rowOf(static_cast<RequestType>(200)), nullptr);
    // Codes missing from the table give nullptr; 0x3A among them is also the unknown function the
    // pipeline test's parser rejects.
    for (const int code : {0x00, 0x01, 0x06, 0x3A, 0x41, 0x90}) {
        EXPECT_EQ(rowOfCode(static_cast<std::uint8_t>(code)), nullptr) << code;
    }
}

// Only the write acknowledgement comes without a length byte: four data bytes.
TEST(FunctionTable, OnlyTheWriteAcknowledgementHasNoLengthByte) {
    for (const FunctionRow& row : functionTable) {
        EXPECT_EQ(lengthWithoutLengthByte(row.code), row.code == 0x10 ? 4 : 0)
            << unsigned{row.code};
    }
    // 0x90 also gets 0.
    EXPECT_EQ(lengthWithoutLengthByte(0x90), 0);
}

} // namespace
