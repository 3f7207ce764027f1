/*
 * Checks decode, which turns a ResponseParser that has reached Done into a Response, and textOf,
 * which turns a text Response into a NUL-terminated Text. The helpers parsed, response and the
 * answer builders come from wire.hpp; each case pairs an answer's function code and data bytes
 * with the Response it must decode to. Register data lands in words high byte first, text stops at
 * the first NUL, write echoes become register indices, and exceptions carry the exception code
 * less one and the request type. A parser that is not Done, or whose fields were put out of range
 * afterwards, decodes to Response::empty().
 */
#include <gtest/gtest.h>

#include <cstring>

#include "wire.hpp"

using namespace quarn::protocol;
using namespace quarn::protocol::test;

namespace {

using RT = ResponseType;

// 2n text characters as the read answer of n registers carries them.
Bytes textAnswer(std::uint8_t byteCount, const Bytes& characters) {
    // Function 0x03, the byte count, the characters, then zeros up to byteCount: textAnswer(16,
    // {'A', 'B', 'C'}) is 18 bytes ending in 13 zeros.
    Bytes content{0x03, byteCount};
    content = content + characters;
    content.resize(2U + byteCount, 0);
    return content;
}

struct Case {
    const char* name;
    Bytes content; // function code, then data bytes
    Response expected;
};

// Each pair of data bytes becomes one word, high byte first. Text keeps the words up to the first
// NUL and zeroes the rest, including the other byte of that word, so {'A', 'B', 0, 'Q'} keeps only
// 0x4142; text starting with NUL gives the empty response. Write echoes map the echoed address
// back to its index, 0x9C84 being 40068 and index 4. Exceptions give the code less one, then the
// request type in function code order, 0x3E being type 4 and 0x40 type 14; unused codes give the
// empty response.
const Case cases[] = {
    {"one register", {0x03, 2, 0xFF, 0xFE}, response(RT::Value16, {0xFFFE})},
    {"two registers in the order received",
     {0x03, 4, 0x12, 0x34, 0x56, 0x78},
     response(RT::Value32, {0x1234, 0x5678})},
    {"four registers",
     {0x03, 8, 0, 1, 0, 2, 0, 3, 0xFF, 0xFF},
     response(RT::Value64, {1, 2, 3, 0xFFFF})},
    {"text of 16", textAnswer(16, {'A', 'B', 'C'}), response(RT::Text16, {0x4142, 0x4300})},
    {"text of 16 drops what follows the first NUL",
     textAnswer(16, {'A', 'B', 'C', 0, 'X', 'Y', 'Z'}), response(RT::Text16, {0x4142, 0x4300})},
    {"text NUL in a high byte", textAnswer(16, {'A', 'B', 0, 'Q'}), response(RT::Text16, {0x4142})},
    {"text of 16 without NUL keeps all 16", textAnswer(16, Bytes(16, 'x')),
     response(RT::Text16, {0x7878, 0x7878, 0x7878, 0x7878, 0x7878, 0x7878, 0x7878, 0x7878})},
    {"text keeps 0xE9 as a byte and its neighbour unchanged", textAnswer(16, {'A', 0xE9, 0xE9}),
     response(RT::Text16, {0x41E9, 0xE900})},
    {"text starting with 0xFF", textAnswer(32, {0xFF, 0x80}), response(RT::Text32, {0xFF80})},
    {"text of 32", textAnswer(32, {'I', 'N', 'V', '-', '7'}),
     response(RT::Text32, {0x494E, 0x562D, 0x3700})},
    {"text of 32 whose last character is the only one dropped",
     textAnswer(32, Bytes(31, 'a') + Bytes{0}),
     response(RT::Text32, {0x6161, 0x6161, 0x6161, 0x6161, 0x6161, 0x6161, 0x6161, 0x6161, 0x6161,
                           0x6161, 0x6161, 0x6161, 0x6161, 0x6161, 0x6161, 0x6100})},
    {"empty text of 32", textAnswer(32, {0, 'A', 'B'}), Response::empty()},
    {"empty text of 16", textAnswer(16, {}), Response::empty()},
    {"write echoing 40068", {0x10, 0x9C, 0x84, 0x00, 0x01}, response(RT::WriteAck, {4})},
    {"write echoing 40497", {0x10, 0x9E, 0x31, 0x00, 0x01}, response(RT::WriteAck, {184})},
    {"write echoing 40401 (index 115 below 114's address)",
     {0x10, 0x9D, 0xD1, 0x00, 0x01},
     response(RT::WriteAck, {115})},
    {"write echoing 40000, not in the map", {0x10, 0x9C, 0x40, 0x00, 0x01}, Response::empty()},
    {"factory values", factoryAnswer(), response(RT::FactoryValues, {0x1234, 31, 12, 99, 5, 6, 7})},
    {"factory values low ends", factoryAnswer(1, 1, 0),
     response(RT::FactoryValues, {0x1234, 1, 1, 0, 5, 6, 7})},
    {"data33", data33Answer(), response(RT::Data33, {0x0102, 0x03, 0x0506, 0x0708, 10})},
    {"operating data", operatingAnswer(),
     response(RT::OperatingData3e,
              {0xABCD, 2, 10, 32, 0x55, 0x1122, 0x3344, 0x6677, 0x8899, 0xAABB, 3, 15})},
    {"operating data low ends", operatingAnswer(1, 1, 1, 0, 0),
     response(RT::OperatingData3e,
              {0xABCD, 0, 1, 1, 0x55, 0x1122, 0x3344, 0x6677, 0x8899, 0xAABB, 0, 0})},
    {"error counters", errorDataAnswer(),
     response(RT::ErrorData,
              {0x100, 0x101, 0x102, 0x103, 0x104, 0x105, 0x106, 0x107, 0x108, 0x109,
               0x10A, 0x10B, 0x10C, 0x10D, 0x10E, 0x10F, 0x110, 0x111, 0x112, 0x113})},
    {"ack 0x34 status 0", {0x34, 1, 0}, response(RT::Ack34, {0})},
    {"ack 0x35", {0x35, 1, 1}, response(RT::Ack35, {1})},
    {"ack 0x36", {0x36, 1, 1}, response(RT::Ack36, {1})},
    {"ack 0x37", {0x37, 1, 1}, response(RT::Ack37, {1})},
    {"ack 0x38", {0x38, 1, 1}, response(RT::Ack38, {1})},
    {"ack 0x39", {0x39, 1, 1}, response(RT::Ack39, {1})},
    {"ack 0x3B", {0x3B, 1, 1}, response(RT::Ack3B, {1})},
    {"ack 0x3F", {0x3F, 1, 1}, response(RT::Ack3F, {1})},
    {"ack 0x44 status 1", {0x44, 1, 1}, response(RT::Ack44, {1})},
    {"exception 1 to 0x03", {0x83, 1, 1}, response(RT::Exception, {0, 0})},
    {"exception 4 to 0x10", {0x90, 1, 4}, response(RT::Exception, {3, 1})},
    {"exception to 0x31", {0xB1, 1, 1}, response(RT::Exception, {0, 2})},
    {"exception to 0x33", {0xB3, 1, 1}, response(RT::Exception, {0, 3})},
    {"exception to 0x3E is type 4", {0xBE, 1, 1}, response(RT::Exception, {0, 4})},
    {"exception to 0x34", {0xB4, 1, 1}, response(RT::Exception, {0, 5})},
    {"exception to 0x35", {0xB5, 1, 1}, response(RT::Exception, {0, 6})},
    {"exception to 0x36", {0xB6, 1, 1}, response(RT::Exception, {0, 7})},
    {"exception to 0x37", {0xB7, 1, 1}, response(RT::Exception, {0, 8})},
    {"exception to 0x38", {0xB8, 1, 1}, response(RT::Exception, {0, 9})},
    {"exception to 0x39", {0xB9, 1, 1}, response(RT::Exception, {0, 10})},
    {"exception to 0x3B", {0xBB, 1, 1}, response(RT::Exception, {0, 11})},
    {"exception to 0x3F", {0xBF, 1, 1}, response(RT::Exception, {0, 12})},
    {"exception to 0x44", {0xC4, 1, 3}, response(RT::Exception, {2, 13})},
    {"exception 2 to 0x40 is type 14", {0xC0, 1, 2}, response(RT::Exception, {1, 14})},
    {"exception to 0x01, a code not spoken", {0x81, 1, 1}, Response::empty()},
    {"exception to 0x3A, a code not spoken", {0xBA, 1, 1}, Response::empty()},
    {"exception to 0x7F", {0xFF, 1, 1}, Response::empty()},
};

TEST(Decode, EachAnswerToItsResponse) {
    for (const Case& c : cases) {
        // parsed runs the content through a parser; only a parser in Done is decoded.
        const ResponseParser parser = parsed(c.content);
        ASSERT_TRUE(parser.isDone()) << c.name;
        EXPECT_EQ(decode(parser), c.expected) << c.name;
    }
}

TEST(Decode, ParserThatIsNotDoneGivesTheEmptyResponse) {
    // A parser that has seen no bytes is not Done.
    ResponseParser parser;
    EXPECT_EQ(decode(parser), Response::empty());
    parser = parsed({0x03, 2, 0xFF}); // still waiting
    EXPECT_EQ(decode(parser), Response::empty());
    // A read byte count of 6 makes the parser fail, so decode has nothing to give.
    parser = parsed({0x03, 6}); // failed
    EXPECT_EQ(decode(parser), Response::empty());
}

// The decoder checks the ranges again, so a parser that claims Done with a field out of range
// (it cannot get there from the wire) still gives the empty response.
TEST(Decode, ChecksTheRangesAgain) {
    // An answer that parses to Done, and a function that then puts one field out of range or moves
    // a sub-parser out of its final state.
    struct Tamper {
        const char* name;
        Bytes content;
        void (*spoil)(ResponseParser&);
    };
    // Rejected values sit just outside what the decoder accepts: month 13 and 0, day 0 and 32,
    // year 100, d3 0 and 11, d4 0 and 33.
    const Tamper tampers[] = {
        {"read byte count 6", {0x03, 2, 0, 1}, [](ResponseParser& p) { p.aux = 6; }},
        {"factory not done", factoryAnswer(),
         [](ResponseParser& p) { p.factory.state = FactoryParser::State::AwaitEnd; }},
        {"factory month 13", factoryAnswer(), [](ResponseParser& p) { p.factory.month = 13; }},
        {"factory month 0", factoryAnswer(), [](ResponseParser& p) { p.factory.month = 0; }},
        {"factory day 0", factoryAnswer(), [](ResponseParser& p) { p.factory.day = 0; }},
        {"factory day 32", factoryAnswer(), [](ResponseParser& p) { p.factory.day = 32; }},
        {"factory year 100", factoryAnswer(), [](ResponseParser& p) { p.factory.year = 100; }},
        {"data33 not done", data33Answer(),
         [](ResponseParser& p) { p.data33.state = Data33Parser::State::Failed; }},
        {"data33 d10 11", data33Answer(), [](ResponseParser& p) { p.data33.d10 = 11; }},
        {"operating not done", operatingAnswer(),
         [](ResponseParser& p) { p.operating.state = OperatingParser::State::D17; }},
        {"operating d2 3", operatingAnswer(), [](ResponseParser& p) { p.operating.d2 = 3; }},
        {"operating d3 0", operatingAnswer(), [](ResponseParser& p) { p.operating.d3 = 0; }},
        {"operating d3 11", operatingAnswer(), [](ResponseParser& p) { p.operating.d3 = 11; }},
        {"operating d4 0", operatingAnswer(), [](ResponseParser& p) { p.operating.d4 = 0; }},
        {"operating d4 33", operatingAnswer(), [](ResponseParser& p) { p.operating.d4 = 33; }},
        {"operating d16 4", operatingAnswer(), [](ResponseParser& p) { p.operating.d16 = 4; }},
        {"operating d17 16", operatingAnswer(), [](ResponseParser& p) { p.operating.d17 = 16; }},
        {"error data not done", errorDataAnswer(),
         [](ResponseParser& p) { p.errorData.state = ErrorDataParser::State::AwaitEnd; }},
        {"exception code 5", {0x83, 1, 4}, [](ResponseParser& p) { p.aux = 4; }},
        {"unknown function", {0x3F, 1, 1}, [](ResponseParser& p) { p.function = 0x3A; }},
    };
    for (const Tamper& t : tampers) {
        ResponseParser parser = parsed(t.content);
        ASSERT_TRUE(parser.isDone()) << t.name;
        // The unspoiled parser must decode to something, so an empty result after spoiling comes
        // from the spoiled field alone.
        ASSERT_FALSE(decode(parser).isEmpty()) << t.name << " decodes before it is spoiled";
        t.spoil(parser);
        EXPECT_EQ(decode(parser), Response::empty()) << t.name;
    }
}

TEST(Decode, AcknowledgementStatusIsOneForAnyNonZeroValue) {
    ResponseParser parser = parsed({0x38, 1, 1});
    // Any non-zero item gives status 1, so 0x8000 decodes as 1.
    parser.items[0] = 0x8000;
    EXPECT_EQ(decode(parser), response(RT::Ack38, {1}));
}

// strncpy pads the rest of the 32 characters with NUL, and Text{} already zeroed index 32, so the
// expected value ends in NULs.
Text textFrom(const char* chars) {
    Text t{};
    std::strncpy(t.data(), chars, 32);
    return t;
}

TEST(TextOf, CopiesUpToTheFirstNulAndAlwaysEndsWithNul) {
    // Seven characters then NULs: the seven, then 26 NULs.
    const Response seven = response(RT::Text32, {0x5345, 0x5249, 0x414C, 0x3100});
    EXPECT_EQ(textOf(seven), textFrom("SERIAL1"));

    // Characters after a NUL in the words are not copied.
    const Response hidden = response(RT::Text32, {0x4142, 0x0043, 0x4445});
    EXPECT_EQ(textOf(hidden), textFrom("AB"));

    // 32 characters and no NUL: all 32, byte 32 is the terminator.
    Response full = response(RT::Text32);
    // Every word is filled, so the first 32 characters hold no NUL and textOf must supply the
    // terminator at index 32.
    full.words.fill(0x7A7A);
    const Text all = textOf(full);
    EXPECT_EQ(std::string(all.data()), std::string(32, 'z'));
    EXPECT_EQ(all[32], '\0');

    // Bytes above 0x7F are kept as they are.
    const Text accented = textOf(response(RT::Text32, {0x41E9}));
    EXPECT_EQ(static_cast<unsigned char>(accented[0]), 0x41);
    EXPECT_EQ(static_cast<unsigned char>(accented[1]), 0xE9);
    EXPECT_EQ(accented[2], '\0');

    EXPECT_EQ(textOf(Response::empty()), Text{});
}

// The value decode returns for every rejected answer: type 20 with each word zero.
TEST(ResponseEmpty, IsTypeTwentyWithAllWordsZero) {
    const Response empty = Response::empty();
    EXPECT_EQ(empty.type, 20);
    for (const auto w : empty.words) {
        EXPECT_EQ(w, 0);
    }
}

} // namespace
