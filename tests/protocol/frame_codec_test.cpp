/*
 * Drives FrameCodec directly, one step call per tick, with the time, an optional received byte,
 * the token offered for sending and the device address. When sending, a step takes at most one
 * token and writes one byte, and the CRC goes out low byte first. After that the codec waits for
 * the answer and turns the received bytes into tokens for a parser. Waiting states fail on a
 * missed deadline, while error states hold for errorHold and then return to Idle. nextDue tells
 * the caller when a state will next move on without a byte.
 */
#include <gtest/gtest.h>

#include <limits>

#include "wire.hpp"

using namespace quarn::protocol;
using namespace quarn::protocol::test;

namespace {

// The address written as the first byte of a frame and expected back in the answer.
constexpr std::uint8_t address = 1;
// Start time for most tests; the deadlines below are counted from it.
constexpr std::int64_t t0 = 5'000'000;

// Brings a fresh codec to `state` by offering the tokens of a Command38 request.
FrameCodec codecIn(CodecState state) {
    FrameCodec codec;
    const Token tokens[] = {Token::start(), Token::function(0x38), Token::data(2), Token::end()};
    // Start moves Idle to SendFunction, and the function moves it to SendData. End is not taken at
    // first but moves the codec to SendCrcHigh while the CRC low byte goes out, so reaching
    // SendCrcHigh uses all four tokens.
    for (const Token& t : tokens) {
        if (codec.state == state) {
            break;
        }
        codec.step(t0, std::nullopt, t, address);
    }
    // Fails here when the tokens do not lead to the requested state.
    EXPECT_EQ(codec.state, state);
    return codec;
}

TEST(FrameCodec, SendingHandsOutOneBytePerCallAndHoldsEndUntilTheCrcHighByte) {
    FrameCodec codec;
    struct Call {
        Token offered;
        bool taken;
        std::uint8_t written;
    };
    // 0x01 0x34 0x01 0x01, CRC 0x4680 sent low byte first.
    const Call calls[] = {
        {Token::start(), true, 0x01}, {Token::function(0x34), true, 0x34},
        {Token::data(1), true, 0x01}, {Token::data(1), true, 0x01},
        {Token::end(), false, 0x80},  {Token::end(), true, 0x46},
    };
    // End is offered twice: the first call writes the CRC low byte 0x80 and leaves End in the
    // slot, and the second writes 0x46 and takes it.
    for (const Call& c : calls) {
        const CodecStep s = codec.step(t0, std::nullopt, c.offered, address);
        EXPECT_EQ(s.tokenTaken, c.taken);
        ASSERT_TRUE(s.writeByte.has_value());
        EXPECT_EQ(*s.writeByte, c.written);
        EXPECT_EQ(s.status, CodecStatus::Sending);
        EXPECT_EQ(s.rxToken, Token::none());
    }
    EXPECT_EQ(codec.state, CodecState::AwaitAddress);
    // Writing the CRC high byte starts the wait for the answer, with the first byte due within
    // firstByteTimeout.
    EXPECT_EQ(codec.deadline, t0 + codec.firstByteTimeout);
}

TEST(FrameCodec, EmptySlotWaitsAndKindsAboveEndCountAsEmpty) {
    // Kinds 7 and 255 behave like Token::none(), unlike kind 4 further down, which counts as out
    // of order.
    const Token empties[] = {Token::none(), Token{static_cast<TokenKind>(7), 0x12},
                             Token{static_cast<TokenKind>(255), 0}};
    for (const Token& empty : empties) {
        FrameCodec idle;
        CodecStep s = idle.step(t0, std::nullopt, empty, address);
        EXPECT_EQ(s.status, CodecStatus::Idle);
        EXPECT_FALSE(s.tokenTaken);
        EXPECT_FALSE(s.writeByte);
        EXPECT_EQ(idle.state, CodecState::Idle);

        for (CodecState sending :
             {CodecState::SendFunction, CodecState::SendData, CodecState::SendCrcHigh}) {
            FrameCodec codec = codecIn(sending);
            // 999999999 microseconds later the sending state still waits, because the sending
            // states keep no deadline.
            s = codec.step(t0 + 999'999'999, std::nullopt, empty, address);
            EXPECT_EQ(s.status, CodecStatus::Sending);
            EXPECT_FALSE(s.tokenTaken);
            EXPECT_FALSE(s.writeByte);
            EXPECT_EQ(codec.state, sending) << "sending has no time-out of its own";
        }
    }
}

TEST(FrameCodec, TokensOutOfOrderAndBytesWhileSendingFail) {
    struct Case {
        const char* name;
        CodecState state;
        std::optional<std::uint8_t> received;
        Token offered;
        CodecStatus status;
    };
    const Case cases[] = {
        {"Function first", CodecState::Idle, std::nullopt, Token::function(3),
         CodecStatus::TokenOrder},
        {"unused kind 4 first", CodecState::Idle, std::nullopt, Token{TokenKind{4}, 0},
         CodecStatus::TokenOrder},
        {"Data where the function belongs", CodecState::SendFunction, std::nullopt, Token::data(3),
         CodecStatus::TokenOrder},
        {"End where the function belongs", CodecState::SendFunction, std::nullopt, Token::end(),
         CodecStatus::TokenOrder},
        {"second Start", CodecState::SendData, std::nullopt, Token::start(),
         CodecStatus::TokenOrder},
        {"Data after End", CodecState::SendCrcHigh, std::nullopt, Token::data(0),
         CodecStatus::TokenOrder},
        {"byte while idle", CodecState::Idle, 0x01, Token::none(), CodecStatus::ByteWhileBusy},
        {"byte while idle beats a Start", CodecState::Idle, 0x01, Token::start(),
         CodecStatus::ByteWhileBusy},
        {"byte while sending the function", CodecState::SendFunction, 0x01, Token::function(0x38),
         CodecStatus::ByteWhileBusy},
        {"byte while sending data", CodecState::SendData, 0x00, Token::data(1),
         CodecStatus::ByteWhileBusy},
        {"byte before the CRC high byte", CodecState::SendCrcHigh, 0xFF, Token::end(),
         CodecStatus::ByteWhileBusy},
    };
    for (const Case& c : cases) {
        FrameCodec codec = codecIn(c.state);
        // A received byte is judged before the offered token, which is why Idle given both a byte
        // and a Start fails with ByteWhileBusy.
        const CodecStep s = codec.step(t0, c.received, c.offered, address);
        EXPECT_EQ(s.status, c.status) << c.name;
        EXPECT_TRUE(s.isError()) << c.name;
        // The offending token is reported taken although nothing is written.
        EXPECT_TRUE(s.tokenTaken) << c.name;
        EXPECT_FALSE(s.writeByte) << c.name;
        // The codec enters the error state matching the status it reports, and each error state's
        // number is its status's number plus 10.
        EXPECT_EQ(static_cast<int>(codec.state), static_cast<int>(c.status) + 10) << c.name;
    }
}

TEST(FrameCodec, ErrorIsHeldUntilErrorHoldHasPassed) {
    FrameCodec codec;
    // A byte in Idle enters the error state with its deadline at t0 + errorHold.
    codec.step(t0, 0x01, Token::none(), address);
    ASSERT_EQ(codec.state, CodecState::ByteWhileBusyError);

    // Held, whatever comes, up to and including the deadline; nothing taken, nothing written.
    CodecStep s = codec.step(t0 + codec.errorHold, 0x01, Token::start(), address);
    EXPECT_EQ(s.status, CodecStatus::ByteWhileBusy);
    EXPECT_FALSE(s.tokenTaken);
    EXPECT_FALSE(s.writeByte);
    EXPECT_EQ(s.rxToken, Token::none());

    s = codec.step(t0 + codec.errorHold + 1, std::nullopt, Token::start(), address);
    EXPECT_EQ(s.status, CodecStatus::Idle);
    EXPECT_FALSE(s.tokenTaken) << "the call that leaves the error only returns to Idle";
    EXPECT_EQ(codec.state, CodecState::Idle);
    s = codec.step(t0 + codec.errorHold + 2, std::nullopt, Token::start(), address);
    EXPECT_TRUE(s.tokenTaken);
    EXPECT_EQ(s.writeByte, std::optional<std::uint8_t>{address});
}

// Deadlines are now plus a span, clamped to the int64 range. never - 10 plus errorHold gives
// never, and a miss needs now past the deadline, so the error is still held at never.
TEST(FrameCodec, DeadlinesSaturateInsteadOfOverflowing) {
    constexpr auto never = std::numeric_limits<std::int64_t>::max();
    FrameCodec codec;
    codec.errorHold = never;
    codec.step(never - 10, 0x01, Token::none(), address);
    EXPECT_EQ(codec.deadline, never);
    EXPECT_EQ(codec.step(never, std::nullopt, Token::none(), address).status,
              CodecStatus::ByteWhileBusy);

    FrameCodec late = codecIn(CodecState::SendCrcHigh);
    // Finishing the send at never - 1 sets the answer deadline from firstByteTimeout, which is
    // also clamped to never.
    late.step(never - 1, std::nullopt, Token::end(), address);
    EXPECT_EQ(late.deadline, never);
    EXPECT_EQ(late.step(never, std::nullopt, Token::none(), address).status,
              CodecStatus::Receiving);

    FrameCodec early;
    early.errorHold = std::numeric_limits<std::int64_t>::min();
    // -5 plus the lowest int64 would fall below the range, so the deadline clamps to the lowest
    // value.
    early.step(-5, 0x01, Token::none(), address);
    EXPECT_EQ(early.deadline, std::numeric_limits<std::int64_t>::min());
}

// State values the codec never enters are forced back to Idle, and the byte and token of that call
// are ignored.
TEST(FrameCodec, StateNeverEnteredReturnsToIdle) {
    for (const std::uint8_t bad : std::initializer_list<std::uint8_t>{3, 9, 21, 99, 255}) {
        FrameCodec codec;
        codec.state = static_cast<CodecState>(bad);
        const CodecStep s = codec.step(t0, 0x01, Token::start(), address);
        EXPECT_EQ(s.status, CodecStatus::Idle) << int{bad};
        EXPECT_FALSE(s.tokenTaken) << int{bad};
        EXPECT_EQ(codec.state, CodecState::Idle) << int{bad};
    }
}

TEST(FrameCodec, CrcHighByteOfTheAnswerTakesAnEndLeftInTheSlot) {
    // The answer's last byte, its CRC high byte, hands End to the parser. In the same call the
    // codec takes an End left in the transmit slot but leaves a Start there, and it writes
    // nothing.
    for (const bool endInSlot : {true, false}) {
        Wire wire;
        wire.send(Request(RequestType::Command34, 0));
        const Bytes answer = withCrc({0x01, 0x34, 0x01, 0x01});
        for (std::size_t i = 0; i + 1 < answer.size(); ++i) {
            wire.step(wire.now + 10, answer[i]);
        }
        wire.txSlot = endInSlot ? Token::end() : Token::start();
        const CodecStep s = wire.step(wire.now + 10, answer.back());
        EXPECT_EQ(s.rxToken, Token::end());
        EXPECT_EQ(s.tokenTaken, endInSlot);
        EXPECT_FALSE(s.writeByte);
    }
}

TEST(FrameCodec, ResetRestoresEveryField) {
    FrameCodec codec = codecIn(CodecState::SendCrcHigh);
    // Changing firstByteTimeout first shows that reset also restores the timing fields; length and
    // count are compared with a fresh codec's instead of fixed values.
    codec.firstByteTimeout = 1;
    codec.reset();
    const FrameCodec fresh;
    EXPECT_EQ(codec.state, CodecState::Idle);
    EXPECT_EQ(codec.crc, 0xFFFF);
    EXPECT_EQ(codec.deadline, 0);
    EXPECT_EQ(codec.firstByteTimeout, 100000);
    EXPECT_EQ(codec.interByteTimeout, 50000);
    EXPECT_EQ(codec.errorHold, 250000000);
    EXPECT_EQ(codec.length, fresh.length);
    EXPECT_EQ(codec.count, fresh.count);
}

// The tokens the codec hands to the parser for a whole answer with a good CRC.
std::vector<Token> tokensOf(const Bytes& answer) {
    Wire wire;
    wire.send(Request(RequestType::Read, 4));
    std::vector<Token> tokens;
    for (const auto b : withCrc(answer)) {
        // Bytes go to the codec alone, bypassing the parser, 100 microseconds apart and so inside
        // interByteTimeout. Steps that produce no token, such as the CRC low byte, are skipped.
        const CodecStep s = wire.codec.step(wire.now += 100, b, Token::none(), wire.address);
        EXPECT_FALSE(s.isError());
        if (s.rxToken.isToken()) {
            tokens.push_back(s.rxToken);
        }
    }
    EXPECT_EQ(wire.codec.state, CodecState::Quiet);
    return tokens;
}

TEST(FrameCodec, HandsTheAnswerOnAsTokens) {
    const auto S = Token::start(), E = Token::end();
    const auto F = Token::function, X = Token::exceptionFunction, D = Token::data;
    // The address byte becomes Start and 0x83 becomes an exception function token. The length byte
    // 1 and the data byte 2 become Data tokens, the CRC low byte gives nothing, and the CRC high
    // byte gives End.
    EXPECT_EQ(tokensOf({0x01, 0x83, 0x01, 0x02}), (std::vector{S, X(0x83), D(1), D(2), E}));
    // 0x10 has no length byte: exactly four data bytes follow.
    EXPECT_EQ(tokensOf({0x01, 0x10, 0x9C, 0x84, 0x00, 0x01}),
              (std::vector{S, F(0x10), D(0x9C), D(0x84), D(0), D(1), E}));
    EXPECT_EQ(tokensOf({0x01, 0x03, 0x02, 0xFF, 0xFE}),
              (std::vector{S, F(3), D(2), D(0xFF), D(0xFE), E}));
    // A length of 0 announces no bytes: the CRC follows the length byte directly.
    EXPECT_EQ(tokensOf({0x01, 0x34, 0x00}), (std::vector{S, F(0x34), D(0), E}));
    // The largest length the codec takes.
    Bytes longest{0x01, 0x66, 252};
    longest.resize(3 + 252, 0xA5);
    // Start, function, length, 252 data bytes and End make 256 tokens.
    EXPECT_EQ(tokensOf(longest).size(), 1U + 1 + 1 + 252 + 1);
}

} // namespace

namespace {

// nextDue names the first microsecond at which a waiting state moves on without a byte: a call
// one microsecond earlier leaves the state as it is, a call at that moment changes it.
TEST(FrameCodec, NextDueIsTheFirstMicrosecondAtWhichAWaitingStateMovesOn) {
    const CodecState waiting[] = {
        CodecState::AwaitAddress,  CodecState::AwaitFunction,   CodecState::AwaitLength,
        CodecState::ReceiveData,   CodecState::AwaitCrcLow,     CodecState::AwaitCrcHigh,
        CodecState::Quiet,         CodecState::TokenOrderError, CodecState::ByteWhileBusyError,
        CodecState::LengthError,   CodecState::AddressError,    CodecState::CrcError,
        CodecState::NoAnswerError, CodecState::ByteGapError,
    };
    for (CodecState state : waiting) {
        SCOPED_TRACE(static_cast<int>(state));
        FrameCodec codec;
        codec.state = state;
        // length 4 gives the receiving states a count to work against.
        codec.length = 4;
        codec.deadline = t0 + 1000;
        const std::int64_t due = codec.nextDue(false);
        // With the deadline at t0 + 1000, a step at t0 + 1000 still keeps the state and one at t0
        // + 1001 moves it.
        EXPECT_EQ(due, t0 + 1001);
        EXPECT_EQ(codec.nextDue(true), due) << "a waiting state takes no token";
        FrameCodec early = codec;
        early.step(due - 1, std::nullopt, Token::none(), address);
        EXPECT_EQ(early.state, state);
        FrameCodec onTime = codec;
        onTime.step(due, std::nullopt, Token::none(), address);
        EXPECT_NE(onTime.state, state);
    }
    // A deadline at the int64 maximum can never be passed, so nextDue stays at the maximum instead
    // of overflowing by one.
    FrameCodec forever;
    forever.state = CodecState::Quiet;
    forever.deadline = std::numeric_limits<std::int64_t>::max();
    EXPECT_EQ(forever.nextDue(false), std::numeric_limits<std::int64_t>::max());
}

// Idle and the sending states move on only when offered a token, and then at once.
TEST(FrameCodec, SendingStatesAreDueAtOnceOnlyWithATokenOffered) {
    const CodecState sending[] = {CodecState::Idle, CodecState::SendFunction, CodecState::SendData,
                                  CodecState::SendCrcHigh};
    for (CodecState state : sending) {
        SCOPED_TRACE(static_cast<int>(state));
        FrameCodec codec;
        codec.state = state;
        // Without a token these states have nothing to wait for, reported as the int64 maximum;
        // with one, the returned time is no later than t0, so the caller steps at once.
        EXPECT_EQ(codec.nextDue(false), std::numeric_limits<std::int64_t>::max());
        EXPECT_LE(codec.nextDue(true), t0);
    }
}

} // namespace
