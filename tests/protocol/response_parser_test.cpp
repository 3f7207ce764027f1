/*
 * Drives ResponseParser with token sequences and checks the state it reaches and the fields it
 * keeps. Most cases build tokens from answer contents through tokensFor or parsed, so token 0 is
 * Start, token 1 the function code, then one Data per byte and a closing End. The table test
 * checks each layout against the token where it must turn Failed. The other tests read back stored
 * fields, feed hand-built sequences with tokens out of place, and show that only reset leaves Done
 * and Failed. The sub-parsers are walked state by state through pointers to the ResponseParser
 * members that hold them, and are also fed on their own.
 */
#include <gtest/gtest.h>

#include "wire.hpp"

using namespace quarn::protocol;
using namespace quarn::protocol::test;

namespace {

using State = ResponseParser::State;

// Answers as content byte lists (function code first); `failAt` is the index of the token at
// which the parser must turn Failed (Start is token 0), or -1 when the answer must be Done.
struct Case {
    const char* name;
    Bytes content;
    int failAt;
};

// Worked indices: {0x03, 2, 0xFF} gives Start, Function, Data(2), Data(0xFF), End, so the End at
// index 4 comes while a register byte is still due. {0x10, 0x9C, 0x84, 0x01, 0x01} fails at index
// 4 because the high quantity byte is already not 0. A factory day sits at content index 4, which
// is token 5.
const Case cases[] = {
    {"read of two registers", {0x03, 4, 0x12, 0x34, 0x56, 0x78}, -1},
    {"read byte count 6", {0x03, 6, 1, 2, 3, 4, 5, 6}, 2},
    {"read byte count 0", {0x03, 0}, 2},
    {"read byte count 64", {0x03, 64}, 2},
    {"read answer one byte short", {0x03, 2, 0xFF}, 4},
    {"read answer one byte long", {0x03, 2, 0xFF, 0xFE, 0x00}, 5},
    {"write answer", {0x10, 0x9C, 0x84, 0x00, 0x01}, -1},
    {"write answer with quantity 2", {0x10, 0x9C, 0x84, 0x00, 0x02}, 5},
    {"write answer with quantity 0x0101", {0x10, 0x9C, 0x84, 0x01, 0x01}, 4},
    {"factory values at the top of every range", factoryAnswer(), -1},
    {"factory values at the bottom of every range", factoryAnswer(1, 1, 0), -1},
    {"factory day 0", factoryAnswer(0), 5},
    {"factory day 32", factoryAnswer(32), 5},
    {"factory month 13", factoryAnswer(31, 13), 6},
    {"factory month 0", factoryAnswer(31, 0), 6},
    {"factory year 100", factoryAnswer(31, 12, 100), 7},
    {"factory length 11", {0x31, 11}, 2},
    {"data33", data33Answer(), -1},
    {"data33 d10 = 11", data33Answer(11), 13},
    {"data33 length 20", {0x33, 20}, 2},
    {"operating data", operatingAnswer(), -1},
    {"operating data at the bottom of every range", operatingAnswer(1, 1, 1, 0, 0), -1},
    {"operating d2 = 0", operatingAnswer(0), 5},
    {"operating d2 = 4", operatingAnswer(4), 5},
    {"operating d3 = 11", operatingAnswer(3, 11), 6},
    {"operating d4 = 0", operatingAnswer(3, 10, 0), 7},
    {"operating d4 = 33", operatingAnswer(3, 10, 33), 7},
    {"operating d16 = 4", operatingAnswer(3, 10, 32, 4), 19},
    {"operating d17 = 16", operatingAnswer(3, 10, 32, 3, 16), 20},
    {"error data", errorDataAnswer(), -1},
    {"error data length 45", errorDataAnswer(45), 2},
    {"acknowledgement of 0x3F, status 1", {0x3F, 1, 1}, -1},
    {"acknowledgement of 0x34, status 0", {0x34, 1, 0}, -1},
    {"acknowledgement status 2", {0x3F, 1, 2}, 3},
    {"acknowledgement length 2", {0x44, 2, 1, 0}, 2},
    {"exception 2 to 0x03", {0x83, 1, 2}, -1},
    {"exception code 4", {0x83, 1, 4}, -1},
    {"exception code 0", {0x83, 1, 0}, 3},
    {"exception code 5", {0x83, 1, 5}, 3},
    {"exception length 2", {0x83, 2, 1}, 2},
    {"unknown function 0x3A", {0x3A, 1, 1}, 1},
    {"function 0x04 is not spoken", {0x04, 2, 0, 0}, 1},
};

// Each case gets a fresh parser and is checked after every token, not only at the end, so a parser
// that fails late or finishes early is caught at the exact token.
TEST(ResponseParser, ChecksEveryAnswerLayoutAndFailsAtTheFirstTokenThatDoesNotFit) {
    for (const Case& c : cases) {
        ResponseParser parser;
        const auto tokens = tokensFor(c.content);
        for (std::size_t i = 0; i < tokens.size(); ++i) {
            parser.feed(tokens[i]);
            const int index = static_cast<int>(i);
            // From failAt onward every later token, End included, must leave the parser Failed.
            if (c.failAt >= 0 && index >= c.failAt) {
                EXPECT_EQ(parser.state, State::Failed) << c.name << ", token " << i;
            } else if (index + 1 < static_cast<int>(tokens.size())) {
                // Before the last token, a case that fails later or not at all must be neither
                // Failed nor Done, so the parser may only finish on the closing End.
                EXPECT_NE(parser.state, State::Failed) << c.name << ", token " << i;
                EXPECT_NE(parser.state, State::Done) << c.name << ", token " << i;
            }
        }
        // The closing End is skipped by the checks inside the loop, so answers meant to pass are
        // checked here for Done.
        if (c.failAt < 0) {
            EXPECT_EQ(parser.state, State::Done) << c.name;
        }
    }
}

TEST(ResponseParser, ReadAnswerKeepsByteCountAndRegisters) {
    const ResponseParser p = parsed({0x03, 4, 0x12, 0x34, 0x56, 0x78});
    ASSERT_EQ(p.state, State::Done);
    EXPECT_EQ(p.function, 0x03);
    // aux keeps the byte count 4, and count holds the number of 16-bit registers, 4 / 2 = 2, each
    // built high byte first: 0x12 and 0x34 give 0x1234.
    EXPECT_EQ(p.aux, 4);
    EXPECT_EQ(p.count, 2);
    EXPECT_EQ(p.items[0], 0x1234);
    EXPECT_EQ(p.items[1], 0x5678);

    // A byte count of 32 is the largest that passes in the table (64 fails at token 2). It fills
    // sixteen registers, items[0] through items[15].
    const ResponseParser full = parsed(Bytes{0x03, 32} + Bytes(32, 0xEE));
    ASSERT_EQ(full.state, State::Done);
    EXPECT_EQ(full.count, 16);
    EXPECT_EQ(full.items[15], 0xEEEE);
}

TEST(ResponseParser, WriteAckExceptionAndAcknowledgementKeepTheirFields) {
    const ResponseParser write = parsed({0x10, 0x9C, 0x84, 0x00, 0x01});
    // A write answer puts its echoed register address in items[0] and its echoed quantity in
    // count. Below, the exception keeps the byte after its function code in aux, and the
    // acknowledgement keeps its status byte in items[0].
    EXPECT_EQ(write.items[0], 0x9C84);
    EXPECT_EQ(write.count, 1);

    const ResponseParser exception = parsed({0x83, 1, 2});
    EXPECT_EQ(exception.function, 0x83);
    EXPECT_EQ(exception.aux, 1);

    const ResponseParser ack = parsed({0x3F, 1, 1});
    EXPECT_EQ(ack.function, 0x3F);
    EXPECT_EQ(ack.items[0], 1);
}

TEST(ResponseParser, StoresOperatingD2MinusOne) {
    // d2 is stored one lower than it was sent, so the accepted range 1..3 becomes 0..2.
    EXPECT_EQ(parsed(operatingAnswer(3)).operating.d2, 2);
    EXPECT_EQ(parsed(operatingAnswer(1)).operating.d2, 0);
}

TEST(ResponseParser, KeepsTheFunctionCodeOfAnAnswerItRejects) {
    // The function code survives rejection, both for an unknown code with no data and for an
    // exception answer with code 9.
    EXPECT_EQ(parsed({0x3A}).function, 0x3A);
    EXPECT_EQ(parsed({0xC0, 1, 9}).function, 0xC0);
}

TEST(ResponseParser, TokensOutOfPlaceFail) {
    const auto S = Token::start(), E = Token::end();
    const auto F = Token::function, X = Token::exceptionFunction, D = Token::data;
    const std::vector<std::vector<Token>> sequences = {
        {D(3)},                                  // no Start
        {S, S},                                  // Start twice
        {S, D(3)},                               // Data where the function belongs
        {S, E},                                  // empty frame
        {S, F(0x83)},                            // a code with bit 7 is not a Function
        {S, X(0x03)},                            // an ExceptionFunction without bit 7
        {S, F(0x03), E},                         // End before the byte count
        {S, F(0x03), D(2), D(0), E},             // End inside a register
        {S, F(0x03), D(2), D(0), D(1), D(0)},    // Data where End belongs
        {S, F(0x10), D(0x9C), E},                // End inside the echoed address
        {S, F(0x3F), X(0xBF)},                   // function where the length belongs
        {S, F(0x31), E},                         // End before the factory length
        {S, X(0x83), D(1), S},                   // Start where the exception code belongs
        {S, F(0x03), D(2), D(0), D(1), E, D(0)}, // Data after End
        {S, F(0x3A), E, E},                      // Failed stays Failed
    };
    // Each sequence goes to a fresh parser and must leave it Failed.
    for (std::size_t i = 0; i < sequences.size(); ++i) {
        ResponseParser parser;
        for (const Token& t : sequences[i]) {
            parser.feed(t);
        }
        EXPECT_EQ(parser.state, State::Failed) << "sequence " << i;
    }
}

TEST(ResponseParser, DoneAndFailedAreLeftOnlyByReset) {
    ResponseParser parser = parsed({0x3F, 1, 1});
    ASSERT_EQ(parser.state, State::Done);
    // After Done, a Start fails the parser instead of opening a new answer.
    parser.feed(Token::start());
    EXPECT_EQ(parser.state, State::Failed);
    parser.feed(Token::start());
    EXPECT_EQ(parser.state, State::Failed);
    // reset clears state, function and items, so the same object can then parse a new read answer
    // to Done.
    parser.reset();
    EXPECT_EQ(parser.state, State::AwaitStart);
    EXPECT_EQ(parser.function, 0);
    EXPECT_EQ(parser.items[0], 0);
    for (const Token& t : tokensFor({0x03, 2, 0xFF, 0xFE})) {
        parser.feed(t);
    }
    EXPECT_EQ(parser.state, State::Done);
}

TEST(ResponseParser, StateNeverEnteredFails) {
    ResponseParser parser;
    // 20 is a state number the parser never enters; feed must turn it into Failed instead of
    // acting on it.
    parser.state = static_cast<State>(20);
    parser.feed(Token::start());
    EXPECT_EQ(parser.state, State::Failed);
}

// Each sub-parser takes one data byte per state, from state 3 after its length byte up to its
// End check, then Done; the numbers are those of the device-answer tables.
struct SubParserCase {
    const char* name;
    Bytes content;
    int endCheck, done, failed;
};

// Feeds content to a full ResponseParser and records, after each token, the state number of the
// sub-parser reached through member. Tokens handled while the outer parser is still in AwaitStart
// or AwaitFunction are skipped, so the first number recorded is the sub-state after the Function
// token.
template <class Sub>
std::vector<int> statesWalked(Sub ResponseParser::*member, const Bytes& content) {
    ResponseParser parser;
    std::vector<int> states;
    for (const Token& t : tokensFor(content)) {
        parser.feed(t);
        if (parser.state != State::AwaitStart && parser.state != State::AwaitFunction) {
            states.push_back(static_cast<int>((parser.*member).state));
        }
    }
    return states;
}

// expectedWalk(15, 16) gives 2, 3, ... 15, 16: state 2 after the function code, 3 after the length
// byte, one more per data byte, then the done number after End.
std::vector<int> expectedWalk(int endCheck, int done) {
    std::vector<int> states;
    for (int s = 2; s <= endCheck; ++s) {
        states.push_back(s);
    }
    states.push_back(done);
    return states;
}

TEST(ResponseParser, SubParsersWalkTheirNumberedStates) {
    // A factory answer carries twelve data bytes, so 3 + 12 = 15 waits for End. Data33, operating
    // and error data carry 21, 19 and 46 bytes, which gives 24, 22 and 49.
    EXPECT_EQ(statesWalked(&ResponseParser::factory, factoryAnswer()), expectedWalk(15, 16));
    EXPECT_EQ(statesWalked(&ResponseParser::data33, data33Answer()), expectedWalk(24, 25));
    EXPECT_EQ(statesWalked(&ResponseParser::operating, operatingAnswer()), expectedWalk(22, 23));
    EXPECT_EQ(statesWalked(&ResponseParser::errorData, errorDataAnswer()), expectedWalk(49, 50));

    // A length of 11 sends each sub-parser from 2 straight to the number one past its done number
    // (17, 26, 24, 51), and the End that follows leaves it there.
    EXPECT_EQ(statesWalked(&ResponseParser::factory, {0x31, 11}), (std::vector{2, 17, 17}));
    EXPECT_EQ(statesWalked(&ResponseParser::data33, {0x33, 11}), (std::vector{2, 26, 26}));
    EXPECT_EQ(statesWalked(&ResponseParser::operating, {0x3E, 11}), (std::vector{2, 24, 24}));
    EXPECT_EQ(statesWalked(&ResponseParser::errorData, {0x40, 11}), (std::vector{2, 51, 51}));
}

TEST(ResponseParser, SubParserRejectsAnotherFunctionCodeAndFurtherTokens) {
    FactoryParser factory;
    factory.feed(Token::start());
    factory.feed(Token::function(0x33));
    // A FactoryParser fed on its own rejects function code 0x33 as soon as it arrives.
    EXPECT_EQ(factory.state, FactoryParser::State::Failed);

    ErrorDataParser errors;
    errors.feed(Token::start());
    errors.feed(Token::function(0x40));
    errors.feed(Token::data(46));
    for (int i = 0; i < 46; ++i) {
        errors.feed(Token::data(static_cast<std::uint8_t>(i)));
    }
    errors.feed(Token::end());
    ASSERT_EQ(errors.state, ErrorDataParser::State::Done);
    // values are 16-bit and high byte first: data bytes 0 and 1 give 0x0001, and bytes 38 and 39
    // give 0x2627.
    EXPECT_EQ(errors.values[0], 0x0001);
    EXPECT_EQ(errors.values[19], 0x2627);
    // A second End after Done fails the sub-parser.
    errors.feed(Token::end());
    EXPECT_EQ(errors.state, ErrorDataParser::State::Failed);
}

// Tokens the codec never hands on inside a frame. The answers with a record of their own take
// every token after their length byte by its value and want End with value 0; the others want
// Data tokens and take End whatever its value.
TEST(ResponseParser, TokenKindsInsideAnAnswer) {
    const auto S = Token::start(), E = Token::end();
    const auto F = Token::function, D = Token::data;
    // The non-zero End value: the factory record refuses it as its final token, while the read
    // answer accepts it.
    const Token endWithValue{TokenKind::End, 7};
    // A factory answer whose d0 and End tokens are given.
    const auto factory = [&](Token d0, Token end) {
        return std::vector<Token>{S,    F(0x31), D(12), d0,   D(0x34), D(31), D(12), D(99),
                                  D(5), D(6),    D(7),  D(0), D(0),    D(0),  D(0),  end};
    };
    struct KindCase {
        const char* name;
        std::vector<Token> tokens;
        State expected;
    };
    const KindCase cases[] = {
        {"factory takes an End token as d0", factory({TokenKind::End, 0x12}, E), State::Done},
        {"factory takes a Start token as d0", factory(S, E), State::Done},
        {"factory wants End with value 0", factory(D(0x12), endWithValue), State::Failed},
        {"factory wants its length as a Data token", {S, F(0x31), F(12)}, State::Failed},
        {"read wants Data tokens", {S, F(0x03), D(2), F(1)}, State::Failed},
        {"write wants Data tokens", {S, F(0x10), D(0x9C), S}, State::Failed},
        {"read takes End with any value",
         {S, F(0x03), D(2), D(1), D(2), endWithValue},
         State::Done},
    };
    for (const KindCase& c : cases) {
        ResponseParser parser;
        for (const Token& t : c.tokens) {
            parser.feed(t);
        }
        EXPECT_EQ(parser.state, c.expected) << c.name;
    }
    ResponseParser parser;
    for (const Token& t : factory({TokenKind::End, 0x12}, E)) {
        parser.feed(t);
    }
    // An End token with value 0x12 in the d0 place is read by its value, so d0d1 is 0x1234.
    EXPECT_EQ(parser.factory.d0d1, 0x1234);
}

} // namespace
