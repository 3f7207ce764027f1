/*
 * Frames one Modbus RTU exchange, one byte or token per call to step. Sending goes Idle,
 * SendFunction, SendData, SendCrcHigh: the address comes from the caller, the function and data
 * come from transmit tokens, and the CRC follows low byte first. Receiving goes AwaitAddress
 * through AwaitCrcHigh, handing each accepted byte to the parser as a token, then waits out the
 * Quiet time before returning to Idle. Any fault enters an error state that is held for errorHold.
 * The crc field serves both directions, so it is restarted between them, and nextDue tells the
 * caller when a call without a received byte would change anything.
 */
#include "frame_codec.hpp"

#include <limits>

#include "bytes.hpp"
#include "crc.hpp"
#include "due.hpp"
#include "function_table.hpp"

namespace quarn::protocol {
namespace {

// The length byte of an answer is at most 252: a Modbus RTU frame is at most 256 bytes.
constexpr std::uint8_t maxAnswerLength = 252;
// The write acknowledgement has no length byte; the function table gives its data bytes (four:
// the address and the quantity echoed).
static_assert(lengthWithoutLengthByte(functionCode(RequestType::Write)) == 4);

// Adds a time-out to now, clamping at either end of the int64 range instead of wrapping; e.g. now
// = INT64_MAX - 10 with timeout 50000 gives INT64_MAX, so the deadline stays "never" rather than
// becoming negative and missed at once.
constexpr std::int64_t later(std::int64_t now, std::int64_t timeout) {
    if (timeout > 0 && now > std::numeric_limits<std::int64_t>::max() - timeout) {
        return std::numeric_limits<std::int64_t>::max();
    }
    if (timeout < 0 && now < std::numeric_limits<std::int64_t>::min() - timeout) {
        return std::numeric_limits<std::int64_t>::min();
    }
    return now + timeout;
}

// Relies on the error states occupying the contiguous values 13..20 of CodecState.
constexpr bool isErrorState(CodecState state) {
    const auto s = static_cast<std::uint8_t>(state);
    return s >= static_cast<std::uint8_t>(CodecState::TokenOrderError) &&
           s <= static_cast<std::uint8_t>(CodecState::ByteGapError);
}

// Steps that take no token, write nothing and hand the parser nothing, differing only in the
// status they report.
CodecStep sending() {
    return {false, std::nullopt, Token::none(), CodecStatus::Sending};
}
CodecStep receiving() {
    return {false, std::nullopt, Token::none(), CodecStatus::Receiving};
}
CodecStep idle() {
    return {false, std::nullopt, Token::none(), CodecStatus::Idle};
}

} // namespace

void FrameCodec::returnToIdle() {
    state = CodecState::Idle;
    length = 0;
    count = 0;
    crc = crcStart;
    deadline = 0;
}

// A sending state changes only when offered a token, so it asks for a call at once (INT64_MIN) or
// never; a waiting state first acts one microsecond after its deadline.
std::int64_t FrameCodec::nextDue(bool tokenOffered) const {
    switch (state) {
    case CodecState::Idle:
    case CodecState::SendFunction:
    case CodecState::SendData:
    case CodecState::SendCrcHigh:
        return tokenOffered ? std::numeric_limits<std::int64_t>::min() : neverDue;
    case CodecState::AwaitAddress:
    case CodecState::AwaitFunction:
    case CodecState::AwaitLength:
    case CodecState::ReceiveData:
    case CodecState::AwaitCrcLow:
    case CodecState::AwaitCrcHigh:
    case CodecState::Quiet:
    case CodecState::TokenOrderError:
    case CodecState::ByteWhileBusyError:
    case CodecState::LengthError:
    case CodecState::AddressError:
    case CodecState::CrcError:
    case CodecState::NoAnswerError:
    case CodecState::ByteGapError:
        return momentAfter(deadline);
    }
    // A state that is never entered goes back to Idle at the next call.
    return std::numeric_limits<std::int64_t>::min();
}

CodecStep FrameCodec::step(std::int64_t now, std::optional<std::uint8_t> received, Token txToken,
                           std::uint8_t address) {
    const bool hasToken = txToken.isToken();

    // Enter error state `s`; the offered token is consumed and the error is held.
    const auto fail = [&](CodecState s) {
        state = s;
        deadline = later(now, errorHold);
        return CodecStep{true, std::nullopt, Token::none(),
                         static_cast<CodecStatus>(static_cast<std::uint8_t>(s) - 10)};
    };
    // Take the received byte into the CRC and move on, handing `token` to the parser.
    const auto accept = [&](CodecState next, Token token) {
        // Every accepted answer byte extends the deadline by interByteTimeout + answerAllowance,
        // 50000 µs with the defaults.
        crc = crc16Update(crc, *received);
        state = next;
        deadline = later(now, interByteTimeout + answerAllowance);
        return CodecStep{false, std::nullopt, token, CodecStatus::Receiving};
    };
    // Put `byte` on the wire.
    const auto write = [&](std::uint8_t byte, bool taken, CodecState next) {
        // `taken` is false only for the CRC low byte, which leaves the End token in the caller's
        // slot for SendCrcHigh.
        state = next;
        return CodecStep{taken, byte, Token::none(), CodecStatus::Sending};
    };

    // Checked before the switch, so a held error ignores received bytes and tokens and repeats its
    // status until now passes the deadline.
    if (isErrorState(state)) {
        if (now > deadline) {
            returnToIdle();
            return idle();
        }
        return {false, std::nullopt, Token::none(),
                static_cast<CodecStatus>(static_cast<std::uint8_t>(state) - 10)};
    }

    switch (state) {
    case CodecState::Idle:
        if (received) {
            return fail(CodecState::ByteWhileBusyError);
        }
        if (!hasToken) {
            return idle();
        }
        if (!txToken.is(TokenKind::Start)) {
            return fail(CodecState::TokenOrderError);
        }
        // The address is not a token, so the CRC starts from it here before the function code is
        // added.
        crc = crc16Update(crcStart, address);
        return write(address, true, CodecState::SendFunction);

    case CodecState::SendFunction:
        if (received) {
            return fail(CodecState::ByteWhileBusyError);
        }
        if (!hasToken) {
            return sending();
        }
        if (txToken.is(TokenKind::Function) || txToken.is(TokenKind::ExceptionFunction)) {
            crc = crc16Update(crc, txToken.value);
            return write(txToken.value, true, CodecState::SendData);
        }
        return fail(CodecState::TokenOrderError);

    case CodecState::SendData:
        if (received) {
            return fail(CodecState::ByteWhileBusyError);
        }
        if (!hasToken) {
            return sending();
        }
        if (txToken.is(TokenKind::Data)) {
            crc = crc16Update(crc, txToken.value);
            return write(txToken.value, true, CodecState::SendData);
        }
        if (txToken.is(TokenKind::End)) {
            // The End token stays in the slot until the CRC's high byte is out.
            return write(lowByte(crc), false, CodecState::SendCrcHigh);
        }
        return fail(CodecState::TokenOrderError);

    case CodecState::SendCrcHigh:
        if (received) {
            return fail(CodecState::ByteWhileBusyError);
        }
        if (!hasToken) {
            return sending();
        }
        // The request's CRC is done, so crc restarts for the answer and the first-byte time-out
        // (100000 µs plus allowance by default) begins.
        if (txToken.is(TokenKind::End)) {
            const std::uint8_t high = highByte(crc);
            crc = crcStart;
            deadline = later(now, firstByteTimeout + answerAllowance);
            return write(high, true, CodecState::AwaitAddress);
        }
        return fail(CodecState::TokenOrderError);

    case CodecState::AwaitAddress:
        if (deadline < now) {
            return fail(CodecState::NoAnswerError);
        }
        if (!received) {
            return receiving();
        }
        // The answer's CRC covers its address byte, which accept adds to the restarted crc.
        crc = crcStart;
        if (*received != address) {
            return fail(CodecState::AddressError);
        }
        return accept(CodecState::AwaitFunction, Token::start());

    case CodecState::AwaitFunction:
        if (deadline < now) {
            return fail(CodecState::ByteGapError);
        }
        if (!received) {
            return receiving();
        }
        // An exception answer carries a length byte (1) before its exception code, so it goes to
        // AwaitLength whatever its code.
        if ((*received & exceptionBit) != 0) {
            return accept(CodecState::AwaitLength, Token::exceptionFunction(*received));
        }
        // The write acknowledgement (0x10) has no length byte: its row's End at offset 6 gives 6 -
        // 2 = 4 data bytes, received straight away.
        if (const std::uint8_t fixed = lengthWithoutLengthByte(*received); fixed != 0) {
            length = fixed;
            count = 0;
            return accept(CodecState::ReceiveData, Token::function(*received));
        }
        return accept(CodecState::AwaitLength, Token::function(*received));

    case CodecState::AwaitLength:
        if (deadline < now) {
            return fail(CodecState::ByteGapError);
        }
        if (!received) {
            return receiving();
        }
        // 252 is the most a 256-byte frame leaves after the address, function, length byte and two
        // CRC bytes.
        if (*received > maxAnswerLength) {
            return fail(CodecState::LengthError);
        }
        length = *received;
        count = 0;
        // A length of 0 announces no further bytes: the CRC follows at once.
        return accept(length == 0 ? CodecState::AwaitCrcLow : CodecState::ReceiveData,
                      Token::data(*received));

    case CodecState::ReceiveData:
        if (deadline < now) {
            return fail(CodecState::ByteGapError);
        }
        if (!received) {
            return receiving();
        }
        // count is raised before the comparison: with length 4 the fourth byte makes count 4 and
        // moves on to the CRC.
        ++count;
        return accept(count < length ? CodecState::ReceiveData : CodecState::AwaitCrcLow,
                      Token::data(*received));

    case CodecState::AwaitCrcLow:
        if (deadline < now) {
            return fail(CodecState::ByteGapError);
        }
        if (!received) {
            return receiving();
        }
        // The CRC bytes are compared against the running crc, not added to it; the low byte comes
        // first on the wire.
        if (*received != lowByte(crc)) {
            return fail(CodecState::CrcError);
        }
        state = CodecState::AwaitCrcHigh;
        deadline = later(now, interByteTimeout + answerAllowance);
        return receiving();

    case CodecState::AwaitCrcHigh:
        if (deadline < now) {
            return fail(CodecState::ByteGapError);
        }
        if (!received) {
            return receiving();
        }
        if (*received != highByte(crc)) {
            return fail(CodecState::CrcError);
        }
        // Quiet lasts interByteTimeout without allowance; the End token closes the answer for the
        // parser.
        state = CodecState::Quiet;
        deadline = later(now, interByteTimeout);
        return {txToken.is(TokenKind::End), std::nullopt, Token::end(), CodecStatus::Receiving};

    case CodecState::Quiet:
        // A byte in Quiet does not extend the deadline, so Idle follows one quiet time after the
        // answer's last CRC byte.
        if (deadline < now) {
            returnToIdle();
            return idle();
        }
        // A byte now is dropped without error; a transmit token waits for the quiet time.
        return receiving();

    case CodecState::TokenOrderError:
    case CodecState::ByteWhileBusyError:
    case CodecState::LengthError:
    case CodecState::AddressError:
    case CodecState::CrcError:
    case CodecState::NoAnswerError:
    case CodecState::ByteGapError:
        break; // handled above
    }
    // A state that is never entered (3, 9, above 20): back to Idle.
    returnToIdle();
    return idle();
}

} // namespace quarn::protocol
