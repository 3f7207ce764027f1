#pragma once
// The link driver: the pump between the serial port and the protocol state machines. Each step
// moves at most one byte out and one byte in, advances each state machine by at most one
// token, enforces the answer deadline and returns the decoded answer once it is complete. It
// never waits; the polling cycle's pass rate sets the pace.
//
// Modbus RTU answers do not name the register they answer, so only timing keeps them apart.
// After a failed exchange the link recovers before the next request goes out: every byte that
// arrives meanwhile is read and dropped at once, and the line must have been quiet for
// `quietTime` after the last of them. An answer that did not come in time may still come: a
// following request to the same address waits until `lateAnswerTime` after the miss was seen
// (another address may be asked at once: a late answer carries the address it comes from, and
// the codec refuses it). Right before a request's first byte goes out the port's input is read
// once more; anything found there is dropped and the request waits for a quiet line. A request
// that failed before its last byte was written is sent again after the recovery; no failure is
// reported for it, as the device never saw it. A request that can never be sent (a Write of an
// index that may not be written) fails at once without a byte on the wire.
//
// Generic over the port (the real serial port or a test's fake, see SerialPort). The owner of
// the port is told through `portStateChanged` when a write or read has closed it, so that it can
// show the port's state; this keeps the protocol free of any window code.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>

#include "due.hpp"
#include "frame_codec.hpp"
#include "request.hpp"
#include "request_encoder.hpp"
#include "response.hpp"
#include "response_decoder.hpp"
#include "response_parser.hpp"
#include "serial_port.hpp"
#include "token.hpp"

namespace quarn::protocol {

struct LinkResult {
    Response response;   // the answer completed in this step; empty when none
    bool failed = false; // no answer will come for the exchange in progress
    bool busy = false;   // this step moved something
};

template <SerialPort Port>
class Link {
public:
    // Times in microseconds. The complete answer must be in within answerTime of the request's
    // End token. After a bad answer or a stray byte the line must be quiet for quietTime before
    // the next request; after a missed answer a request to the same address waits until
    // lateAnswerTime after the miss was seen, so that an answer arriving up to 250 ms after
    // its request ended is dropped instead of being taken for the next one's answer.
    static constexpr std::int64_t answerTime = 50000;
    static constexpr std::int64_t quietTime = 50000;
    static constexpr std::int64_t lateAnswerTime = 250000;

    FrameCodec codec;
    RequestEncoder encoder;
    ResponseParser parser;
    Request transmitRequest; // the request to encode next
    Request requestOnWire;   // the request being sent, until its last byte is written
    Token txToken;           // the token offered to the codec
    Token rxToken;           // the token the codec produced for the parser
    std::uint8_t txByte = 0; // a byte the codec handed out that is not yet written
    bool txPending = false;
    std::uint8_t rxByte = 0; // a byte read from the port that the codec has not yet taken
    bool rxPending = false;
    std::int64_t deadline = 0; // end of the pause while paused, else the answer deadline; 0 none
    bool paused = false;
    // Recovery: no request goes out before recoverUntil (0 none), and none to
    // lateAnswerAddress before lateAnswerUntil (0 none).
    std::int64_t recoverUntil = 0;
    std::int64_t lateAnswerUntil = 0;
    std::uint8_t lateAnswerAddress = 0;

    Port* port = nullptr;
    std::function<void()> portStateChanged;

    Link() = default;
    Link(Port* p, std::function<void()> onPortStateChanged)
        : port(p), portStateChanged(std::move(onPortStateChanged)) {}

    void submit(const Request& request) { transmitRequest = request; }

    // Everything but the pause and the recovery back to its start; the request slot is emptied.
    void reset() {
        codec.reset();
        encoder.reset();
        parser.reset();
        transmitRequest = Request::empty();
        requestOnWire = Request::empty();
        txToken = Token::none();
        rxToken = Token::none();
        txPending = false;
        rxPending = false;
    }

    void resetExchange() { codec.reset(); }

    void pauseUntil(std::int64_t until) {
        paused = true;
        deadline = until;
    }

    // The first moment at which a step can do something without a byte arriving from the port:
    // at once while a byte, a token or a request waits to be handled; a request waiting for the
    // line's recovery, when the recovery for `address` ends; else when the pause, the answer
    // deadline or the codec's own time limit runs out. neverDue when none of these.
    std::int64_t nextDue(std::uint8_t address) const {
        if (paused) {
            return momentAfter(deadline);
        }
        const bool encoderWaits =
            transmitRequest.type < requestTypeCount && txToken.is(TokenKind::NoToken);
        if (txPending || rxPending || rxToken.isToken() || encoderWaits) {
            return std::numeric_limits<std::int64_t>::min();
        }
        if (lineIdle() && txToken.is(TokenKind::Start)) {
            return recoveryEnd(address);
        }
        const std::int64_t codecDue = codec.nextDue(txToken.isToken());
        return deadline != 0 ? std::min(codecDue, momentAfter(deadline)) : codecDue;
    }

    LinkResult step(std::int64_t now, std::uint8_t address) {
        if (paused) {
            if (now <= deadline) {
                return {};
            }
            paused = false;
            deadline = 0;
        }
        LinkResult result;

        if (lineIdle()) {
            stepIdle(now, address, result);
        } else {
            stepExchange(now, address, result);
        }
        encode(now, result);

        // The complete answer must be in within answerTime of the request's End token.
        if (deadline != 0 && now > deadline) {
            missed(now, address, result);
        }
        if (!portReady()) {
            result.failed = true;
        }
        return result;
    }

    // The port is open and has not failed: a request can go out.
    bool portReady() const {
        return port != nullptr && port->isOpen() && port->error == noPortError;
    }

private:
    // Open, or just closed by a failure whose error is still to be shown.
    bool portUsable() const {
        return port != nullptr && (port->isOpen() || port->error < noPortError);
    }

    // No exchange in progress: nothing is being sent or awaited.
    bool lineIdle() const {
        return codec.state == CodecState::Idle && !txPending && !rxToken.isToken();
    }

    // Whether a request to `address` may go out at `now`; recoveries that are over are cleared.
    bool maySend(std::int64_t now, std::uint8_t address) {
        if (recoverUntil != 0 && now > recoverUntil) {
            recoverUntil = 0;
        }
        if (lateAnswerUntil != 0 && now > lateAnswerUntil) {
            lateAnswerUntil = 0;
        }
        return recoverUntil == 0 && (lateAnswerUntil == 0 || address != lateAnswerAddress);
    }

    // The first moment at which a request to `address` may go out, as far as the recovery goes;
    // the lowest moment when no recovery holds it back.
    std::int64_t recoveryEnd(std::uint8_t address) const {
        std::int64_t end = std::numeric_limits<std::int64_t>::min();
        if (recoverUntil != 0) {
            end = std::max(end, momentAfter(recoverUntil));
        }
        if (lateAnswerUntil != 0 && address == lateAnswerAddress) {
            end = std::max(end, momentAfter(lateAnswerUntil));
        }
        return end;
    }

    // The line is not quiet: the next request waits until quietTime after `now`.
    void holdQuiet(std::int64_t now) { recoverUntil = std::max(recoverUntil, now + quietTime); }

    // Between exchanges every byte that comes is dropped at once. A request goes out only when
    // the recovery is over and a read right before its first byte finds the input empty.
    void stepIdle(std::int64_t now, std::uint8_t address, LinkResult& result) {
        if (rxPending) {
            // Read in the step that ended the last exchange: it belongs to nothing.
            rxPending = false;
            holdQuiet(now);
            result.busy = true;
        }
        const bool send = maySend(now, address) && txToken.is(TokenKind::Start);
        if (readStray(now, result) || !send || !portReady()) {
            return;
        }
        if (runCodec(now, address, result)) {
            transmit(result);
        }
    }

    // Reads one byte and drops it; true when one came.
    bool readStray(std::int64_t now, LinkResult& result) {
        receive(result);
        if (!rxPending) {
            return false;
        }
        rxPending = false;
        holdQuiet(now);
        return true;
    }

    void stepExchange(std::int64_t now, std::uint8_t address, LinkResult& result) {
        // The first action: a pending write, else the codec (when its token was taken on), else
        // the parser (when a read byte still waits for the codec), else a read.
        enum class Next : std::uint8_t { Transmit, Receive, Check, Parse } next;
        if (txPending) {
            next = Next::Transmit;
        } else if (!rxToken.isToken()) {
            next = runCodec(now, address, result) ? Next::Transmit : Next::Receive;
        } else if (rxPending) {
            next = Next::Parse;
        } else {
            next = Next::Receive;
        }
        if (next == Next::Transmit) {
            transmit(result);
            next = rxPending ? Next::Check : Next::Receive;
        }
        if (next == Next::Receive) {
            receive(result);
            next = Next::Check;
        }
        if (next == Next::Check && rxToken.isToken()) {
            next = Next::Parse;
        }
        if (next == Next::Parse) {
            parse(now, result);
        }
    }

    // The exchange failed. A request not yet completely on the wire is sent again after the
    // line has been quiet; otherwise the failure is reported, and a bad answer keeps the next
    // request back until the line has been quiet after its last byte.
    void fail(std::int64_t now, LinkResult& result) {
        const Request unsent = requestOnWire;
        reset();
        deadline = 0;
        holdQuiet(now);
        if (!unsent.isEmpty()) {
            transmitRequest = unsent;
            result.busy = true;
        } else {
            result.failed = true;
        }
    }

    // No complete answer in time: it may still come, so a request to the same address waits.
    // The wait counts from when the miss is seen, not from the deadline: a program that was
    // held up (a busy PC) has not yet watched the line for the answer.
    void missed(std::int64_t now, std::uint8_t address, LinkResult& result) {
        const std::int64_t missedDeadline = std::max(deadline, now);
        if (!requestOnWire.isEmpty()) {
            fail(now, result);
            return;
        }
        reset();
        deadline = 0;
        result.failed = true;
        lateAnswerAddress = address;
        lateAnswerUntil = missedDeadline + lateAnswerTime;
    }

    // Runs the codec once; true when it handed out a byte to write.
    bool runCodec(std::int64_t now, std::uint8_t address, LinkResult& result) {
        const std::optional<std::uint8_t> received =
            rxPending ? std::optional<std::uint8_t>(rxByte) : std::nullopt;
        const CodecStep s = codec.step(now, received, txToken, address);
        if (s.isError()) {
            if (s.status == CodecStatus::NoAnswer || s.status == CodecStatus::ByteGap) {
                missed(now, address, result);
            } else {
                fail(now, result);
            }
            return false;
        }
        if (s.tokenTaken) {
            txToken = Token::none();
        }
        txPending = s.writeByte.has_value();
        txByte = s.writeByte.value_or(0);
        rxToken = s.rxToken;
        rxPending = false; // the codec consumed the byte, whatever it did with it
        if (txPending) {
            result.busy = true;
            return true;
        }
        result.busy = result.busy || rxToken.isToken();
        return false;
    }

    // A byte the port did not accept stays pending and is offered again in the next step.
    void transmit(LinkResult& result) {
        if (!portUsable()) {
            return;
        }
        const bool ok = port->write(txByte);
        noticePortState();
        if (ok) {
            txPending = false;
            result.busy = true;
            if (codec.state == CodecState::AwaitAddress) {
                requestOnWire = Request::empty(); // its last byte is out
            }
        }
    }

    void receive(LinkResult& result) {
        if (!portUsable()) {
            return;
        }
        const std::optional<std::uint8_t> byte = port->read();
        noticePortState();
        if (byte) {
            rxByte = *byte;
            rxPending = true;
            result.busy = true;
        }
    }

    void parse(std::int64_t now, LinkResult& result) {
        parser.feed(rxToken);
        rxToken = Token::none();
        result.busy = true;
        if (parser.state == ResponseParser::State::Done) {
            result.response = decode(parser);
            if (result.response.isEmpty()) {
                result.failed = true;
            }
            parser.reset();
            deadline = 0;
        } else if (parser.state == ResponseParser::State::Failed) {
            fail(now, result);
        }
    }

    void encode(std::int64_t now, LinkResult& result) {
        if (transmitRequest.type >= requestTypeCount || !txToken.is(TokenKind::NoToken)) {
            return;
        }
        if (!isSendable(transmitRequest)) {
            transmitRequest = Request::empty();
            result.failed = true;
            return;
        }
        const EncoderStep next = encoder.next(transmitRequest);
        txToken = next.token;
        result.busy = true;
        if (next.token.is(TokenKind::Start)) {
            requestOnWire = transmitRequest;
        }
        if (next.finished) {
            deadline = now + answerTime;
            transmitRequest = Request::empty();
            encoder.reset();
        }
    }

    void noticePortState() {
        if (!portReady() && portStateChanged) {
            portStateChanged();
        }
    }
};

} // namespace quarn::protocol
