#pragma once
// The link driver: the pump between the serial port and the protocol state machines. Each step
// moves at most one byte out and one byte in, advances each state machine by at most one
// token, enforces the answer deadline and returns the decoded answer once it is complete. It
// never waits; the polling cycle's pass rate sets the pace.
//
// Generic over the port (the real serial port or a test's fake): the port needs `write(byte)`,
// `read()`, `isOpen()` and an `error` byte where 10 means no error. The owner of the port is
// told through `portStateChanged` when a write or read has closed it, so that it can show the
// port's state; this keeps the protocol free of any window code.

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
#include "token.hpp"

namespace quarn::protocol {

struct LinkResult {
    Response response;    // the answer completed in this step; empty when none
    bool failed = false;  // no answer will come for the exchange in progress
    bool busy = false;    // this step moved something
};

template <class Port>
class Link {
public:
    // Time the link stays quiet after a failed exchange, and the time allowed for a complete
    // answer from the request's End token, in microseconds.
    static constexpr std::int64_t errorPause = 50000;
    static constexpr std::int64_t answerTime = 50000;
    static constexpr std::uint8_t noPortError = 10;

    FrameCodec codec;
    RequestEncoder encoder;
    ResponseParser parser;
    Request transmitRequest;  // the request to encode next
    Token txToken;            // the token offered to the codec
    Token rxToken;            // the token the codec produced for the parser
    std::uint8_t txByte = 0;  // a byte the codec handed out that is not yet written
    bool txPending = false;
    std::uint8_t rxByte = 0;  // a byte read from the port that the codec has not yet taken
    bool rxPending = false;
    std::int64_t deadline = 0;  // end of the pause while paused, else the answer deadline; 0 none
    bool paused = false;

    Port* port = nullptr;
    std::function<void()> portStateChanged;

    Link() = default;
    Link(Port* p, std::function<void()> onPortStateChanged)
        : port(p), portStateChanged(std::move(onPortStateChanged)) {}

    void submit(const Request& request) { transmitRequest = request; }

    // Everything but the pause back to its start; the request slot is emptied.
    void reset() {
        codec.reset();
        encoder.reset();
        parser.reset();
        transmitRequest = Request::empty();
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
    // at once while a byte, a token or a request waits to be handled; else when the pause, the
    // answer deadline or the codec's own time limit runs out. neverDue when none of these.
    std::int64_t nextDue() const {
        if (paused) {
            return momentAfter(deadline);
        }
        const bool encoderWaits =
            transmitRequest.type < requestTypeCount && txToken.is(TokenKind::NoToken);
        if (txPending || rxPending || rxToken.isToken() || encoderWaits) {
            return std::numeric_limits<std::int64_t>::min();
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
        encode(now, result);

        // The complete answer must be in within answerTime of the request's End token.
        if (deadline != 0 && now > deadline) {
            reset();
            deadline = 0;
            result.failed = true;
        }
        if (!isOpenWithoutError()) {
            result.failed = true;
        }
        return result;
    }

private:
    // Open, or just closed by a failure whose error is still to be shown.
    bool portUsable() const {
        return port != nullptr && (port->isOpen() || port->error < noPortError);
    }
    bool isOpenWithoutError() const {
        return port != nullptr && port->isOpen() && port->error == noPortError;
    }

    void fail(std::int64_t now, LinkResult& result) {
        reset();
        result.failed = true;
        pauseUntil(now + errorPause);
    }

    // Runs the codec once; true when it handed out a byte to write.
    bool runCodec(std::int64_t now, std::uint8_t address, LinkResult& result) {
        const std::optional<std::uint8_t> received =
            rxPending ? std::optional<std::uint8_t>(rxByte) : std::nullopt;
        const CodecStep s = codec.step(now, received, txToken, address);
        if (s.isError()) {
            fail(now, result);
        }
        if (s.tokenTaken) {
            txToken = Token::none();
        }
        txPending = s.writeByte.has_value();
        txByte = s.writeByte.value_or(0);
        rxToken = s.rxToken;
        rxPending = false;  // the codec consumed the byte, whatever it did with it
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
        const EncoderStep next = encoder.next(transmitRequest);
        txToken = next.token;
        result.busy = true;
        if (next.finished) {
            deadline = now + answerTime;
            transmitRequest = Request::empty();
            encoder.reset();
        }
    }

    void noticePortState() {
        if (!isOpenWithoutError() && portStateChanged) {
            portStateChanged();
        }
    }
};

}  // namespace quarn::protocol
