#pragma once
// The Modbus RTU envelope around a request and its answer. Sending: the codec takes the encoder's
// tokens one at a time and hands out one byte per call, the device address in front and the
// CRC-16 behind (low byte first). Receiving: it checks the answer's address, length, CRC and
// timing byte by byte and hands the content on as tokens for the response parser.

#include <cstdint>
#include <optional>

#include "token.hpp"

namespace quarn::protocol {

// Codec states; the numbers are those of the codec's state table.
enum class CodecState : std::uint8_t {
    Idle = 0,
    SendFunction = 1,
    SendData = 2,
    // 3 is not entered
    SendCrcHigh = 4,
    AwaitAddress = 5,
    AwaitFunction = 6,
    AwaitLength = 7,
    ReceiveData = 8,
    // 9 is not entered
    AwaitCrcLow = 10,
    AwaitCrcHigh = 11,
    Quiet = 12,
    // Error states, held until `errorHold` has passed or the codec is reset. Status = state - 10.
    TokenOrderError = 13,
    ByteWhileBusyError = 14,
    LengthError = 15,
    // 16 is not entered
    AddressError = 17,
    CrcError = 18,
    NoAnswerError = 19,
    ByteGapError = 20,
};

// What one codec call reports. 0..2 are normal; every value above 2 means the exchange failed.
enum class CodecStatus : std::uint8_t {
    Idle = 0,
    Sending = 1,
    Receiving = 2,
    TokenOrder = 3,    // transmit tokens out of order
    ByteWhileBusy = 4, // a byte arrived while the codec was idle or still sending
    BadLength = 5,     // length byte of 253 or more
    // 6 is not produced
    WrongAddress = 7, // the answer's first byte is not the device address
    BadCrc = 8,       // either CRC byte does not match
    NoAnswer = 9,     // no answer byte within firstByteTimeout after the last request byte
    ByteGap = 10,     // more than interByteTimeout between two answer bytes
};

struct CodecStep {
    bool tokenTaken = false;               // the offered transmit token was consumed
    std::optional<std::uint8_t> writeByte; // a byte the caller must write to the port now
    Token rxToken;                         // a token for the response parser, or NoToken
    CodecStatus status = CodecStatus::Idle;

    constexpr bool isError() const {
        return static_cast<std::uint8_t>(status) >
               static_cast<std::uint8_t>(CodecStatus::Receiving);
    }
};

// Times are signed 64-bit microseconds. A deadline is missed when now is greater than it; adding
// a time-out to now saturates at the ends of the range, so INT64_MAX works as "never".
struct FrameCodec {
    CodecState state = CodecState::Idle;
    std::uint8_t length = 0; // data bytes the answer announced
    std::uint8_t count = 0;  // data bytes of the answer received so far
    std::uint16_t crc = 0xFFFF;
    std::int64_t deadline = 0;              // time limit of the current state
    std::int64_t firstByteTimeout = 100000; // last request byte to first answer byte
    std::int64_t interByteTimeout = 50000;  // between answer bytes; also the quiet time
    std::int64_t errorHold = 250000000;     // an error state returns to Idle after this
    // Added to the first-byte time and to the time between answer bytes (not to the quiet time
    // after an answer) when the answer crosses a network, whose segments may pause.
    std::int64_t answerAllowance = 0;

    // One call handles at most one received byte and at most one transmit token.
    // `received`: a byte read from the port since the last call. `txToken`: the token in the
    // caller's transmit slot (a kind above End means none). `address`: the device address.
    CodecStep step(std::int64_t now, std::optional<std::uint8_t> received, Token txToken,
                   std::uint8_t address);

    // The first moment at which a call changes something on its own, with no byte received:
    // a sending state moves on at once when it is offered a token; a waiting state (answer,
    // quiet time, error hold) moves on once its deadline is missed. neverDue when neither.
    std::int64_t nextDue(bool tokenOffered) const;
    // Waiting for the first byte of an answer.
    bool awaitsAnswer() const { return state == CodecState::AwaitAddress; }
    // Inside an answer: its first byte is in, its last one is not.
    bool receivesAnswer() const {
        return state >= CodecState::AwaitFunction && state <= CodecState::AwaitCrcHigh;
    }

    // All fields to their initial values, the time-outs included.
    void reset() { *this = FrameCodec{}; }
    // Back to Idle with the time-outs kept: the end of the quiet time and of an error hold.
    void returnToIdle();
};

} // namespace quarn::protocol
