// The link driver (link.hpp): the steps of one exchange and their recording.

#include "protocol/link.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>

namespace quarn::protocol {

// Leaves the pause, the recovery timers, the stray record and portWasReady as they are, and also
// `deadline`: fail and missed clear it themselves after calling this. The port drops a partly
// written frame before the slots that describe it are emptied.
void Link::reset() {
    if (port != nullptr) {
        port->abandonFrame(); // a request given up before its end never leaves
    }
    exchangeOpen = false;
    codec.reset();
    encoder.reset();
    parser.reset();
    transmitRequest = Request::empty();
    requestOnWire = Request::empty();
    requestAsked = Request::empty();
    txToken = Token::none();
    rxToken = Token::none();
    txPending = false;
    rxPending = false;
}

void Link::pauseUntil(std::int64_t until) {
    paused = true;
    deadline = until;
}

// The checks run in order: a pause hides everything else, then an idle line is judged from the
// tokens, and only then does the codec's state decide.
LinkState Link::state() const {
    if (paused) {
        return LinkState::Paused;
    }
    if (lineIdle()) {
        // A Start token the codec has not yet taken, or a submitted request whose first token is
        // still to be made, counts as Holding even after the recovery is over.
        if (txToken.is(TokenKind::Start) || encoderWaits()) {
            return LinkState::Holding;
        }
        // A token other than Start is left only by resetExchange in the middle of a
        // request: the codec refuses it in the next step.
        return txToken.isToken() ? LinkState::Sending : LinkState::Ready;
    }
    // This point is reached with an Idle codec only when a write is pending or a read token waits,
    // so Idle falls through to Sending.
    switch (codec.state) {
    case CodecState::AwaitAddress:
        return LinkState::AwaitingAnswer;
    case CodecState::AwaitFunction:
    case CodecState::AwaitLength:
    case CodecState::ReceiveData:
    case CodecState::AwaitCrcLow:
    case CodecState::AwaitCrcHigh:
        return LinkState::Receiving;
    case CodecState::Quiet:
    case CodecState::TokenOrderError:
    case CodecState::ByteWhileBusyError:
    case CodecState::LengthError:
    case CodecState::AddressError:
    case CodecState::CrcError:
    case CodecState::NoAnswerError:
    case CodecState::ByteGapError:
        return LinkState::AfterAnswer;
    case CodecState::Idle: // with a byte still to write: reset in the middle of a request
    case CodecState::SendFunction:
    case CodecState::SendData:
    case CodecState::SendCrcHigh:
        break;
    }
    return LinkState::Sending;
}

// The checks run in order: the pause, then work that is due at once, then the recovery, then the
// timers.
std::int64_t Link::nextDue(std::uint8_t address) const {
    const LinkState s = state();
    if (s == LinkState::Paused) {
        return momentAfter(deadline);
    }
    // The lowest int64 means "due now": the next step has a byte, a token or a first request token
    // to hand on.
    if (txPending || rxPending || rxToken.isToken() || encoderWaits()) {
        return std::numeric_limits<std::int64_t>::min();
    }
    if (s == LinkState::Holding) {
        return recoveryEnd(address);
    }
    const std::int64_t codecDue = codec.nextDue(txToken.isToken());
    // The pause was handled above, so `deadline` here is the answer deadline. 0 means none and is
    // left out of the minimum. Example: codecDue 120000 and deadline 90000 give
    // momentAfter(90000).
    return deadline != 0 ? std::min(codecDue, momentAfter(deadline)) : codecDue;
}

// The pause ends only once `now` is strictly past it: with deadline 1000, a step at 1000 does
// nothing and a step at 1001 goes on in the same call.
LinkResult Link::step(std::int64_t now, std::uint8_t address) {
    if (paused) {
        if (now <= deadline) {
            return {};
        }
        paused = false;
        deadline = 0;
    }
    LinkResult result;
    // This latches true once the port is ready, so noticePortState records one PortFailure per
    // loss rather than one per step.
    portWasReady = portWasReady || portReady();

    if (lineIdle()) {
        stepIdle(now, address, result);
    } else {
        stepExchange(now, address, result);
    }
    // The encoder runs last, so a token it makes is offered to the codec only in the next step.
    encode(now, result);

    // The complete answer must be in within answerTime of the request's End token.
    if (deadline != 0 && now > deadline) {
        // A deadline that encode set in this step is now + answerTime or later, so it cannot fire
        // here.
        missed(now, address, result);
    }
    // This overrides everything above, including a response completed in this step: it stays in
    // `response` but comes with `failed` set.
    if (!portReady()) {
        result.failed = true;
        result.answerBegan = false;
    }
    return result;
}

// Only answerLength marks a stray record as open, so clearing it is enough to start the next one
// afresh.
void Link::flushStray() {
    if (observer != nullptr && stray.answerLength > 0) {
        observer->recorded(stray);
    }
    stray.answerLength = 0;
}

bool Link::portReady() const {
    return port != nullptr && port->isOpen() && port->error == noPortError;
}

bool Link::portUsable() const {
    return port != nullptr && (port->isOpen() || port->error < noPortError);
}

bool Link::lineIdle() const {
    return codec.state == CodecState::Idle && !txPending && !rxToken.isToken();
}

bool Link::encoderWaits() const {
    // A type below requestTypeCount marks a submitted request. The encoder is asked only while no
    // token is on offer to the codec.
    return transmitRequest.type < requestTypeCount && txToken.is(TokenKind::NoToken);
}

// Timers are cleared only strictly after their moment: with recoverUntil 50000, a step at 50000
// still holds and one at 50001 may send. The late wait blocks only lateAnswerAddress.
bool Link::maySend(std::int64_t now, std::uint8_t address) {
    if (recoverUntil != 0 && now > recoverUntil) {
        recoverUntil = 0;
    }
    if (lateAnswerUntil != 0 && now > lateAnswerUntil) {
        lateAnswerUntil = 0;
    }
    return recoverUntil == 0 && (lateAnswerUntil == 0 || address != lateAnswerAddress);
}

// With no recovery this returns the lowest int64, so nextDue in Holding is due at once.
std::int64_t Link::recoveryEnd(std::uint8_t address) const {
    std::int64_t end = std::numeric_limits<std::int64_t>::min();
    if (recoverUntil != 0) {
        end = std::max(end, momentAfter(recoverUntil));
    }
    if (lateAnswerUntil != 0 && address == lateAnswerAddress) {
        end = std::max(end, momentAfter(lateAnswerUntil));
    }
    return end;
}

void Link::stepIdle(std::int64_t now, std::uint8_t address, LinkResult& result) {
    if (rxPending) {
        // Read in the step that ended the last exchange: it belongs to nothing.
        rxPending = false;
        holdQuiet(now);
        result.busy = true;
    }
    // maySend is evaluated before the read, so recoveries that are over are cleared even in a step
    // that drops a byte.
    const bool send = maySend(now, address) && txToken.is(TokenKind::Start);
    if (readStray(now, result) || !send || !portReady()) {
        return;
    }
    // A request's first byte goes out only when the read in this same step found nothing.
    // rxPending is false here, so the codec gets no byte, only the Start token.
    if (runCodec(now, address, result)) {
        transmit(now, address, result);
    }
}

bool Link::readStray(std::int64_t now, LinkResult& result) {
    receive(now, result);
    if (!rxPending) {
        return false;
    }
    rxPending = false;
    holdQuiet(now);
    return true;
}

// Worked path: with no pending write or token, the codec runs without writing, a read follows, and
// any token the codec produced is parsed in this step. The byte just read waits in rxByte for the
// next step's codec run.
void Link::stepExchange(std::int64_t now, std::uint8_t address, LinkResult& result) {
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
        transmit(now, address, result);
        next = rxPending ? Next::Check : Next::Receive;
    }
    if (next == Next::Receive) {
        receive(now, result);
        next = Next::Check;
    }
    if (next == Next::Check && rxToken.isToken()) {
        next = Next::Parse;
    }
    if (next == Next::Parse) {
        parse(now, result);
    }
}

void Link::fail(std::int64_t now, LinkResult& result, ExchangeOutcome outcome) {
    // This is copied before reset empties it. closeExchange runs before reset because reset drops
    // an open record without reporting it.
    const Request unsent = requestOnWire;
    closeExchange(unsent.isEmpty() ? outcome : ExchangeOutcome::SentAgain);
    reset();
    deadline = 0;
    holdQuiet(now);
    if (!unsent.isEmpty()) {
        // The same request is put back whole, and encode at the end of this step starts it again
        // from its Start token.
        transmitRequest = unsent;
        result.busy = true;
    } else {
        result.failed = true;
        // An answer that begins with another address is none from this one.
        result.answerBegan = outcome != ExchangeOutcome::WrongAddress;
    }
}

void Link::missed(std::int64_t now, std::uint8_t address, LinkResult& result) {
    // This is normally `now`, since step calls here only once now > deadline. Example: now 80000
    // with allowance 0 gives lateAnswerUntil 330000.
    const std::int64_t missedDeadline = std::max(deadline, now);
    if (!requestOnWire.isEmpty()) {
        fail(now, result, ExchangeOutcome::SentAgain);
        return;
    }
    // The outcome matters only with an observer, which is also the only case in which
    // exchange.answerLength is filled.
    closeExchange(exchange.answerLength == 0 ? ExchangeOutcome::NoAnswer
                                             : ExchangeOutcome::AnswerGap);
    // Read before reset, which puts the codec back to Idle.
    result.answerBegan =
        codec.state != CodecState::AwaitAddress && codec.state != CodecState::NoAnswerError;
    reset();
    deadline = 0;
    result.failed = true;
    lateAnswerAddress = address;
    lateAnswerUntil = missedDeadline + lateAnswerTime + answerAllowance;
}

bool Link::runCodec(std::int64_t now, std::uint8_t address, LinkResult& result) {
    const std::optional<std::uint8_t> received =
        rxPending ? std::optional<std::uint8_t>(rxByte) : std::nullopt;
    // Copied on every run, so a change to answerAllowance applies from the next codec step.
    codec.answerAllowance = answerAllowance;
    const CodecStep s = codec.step(now, received, txToken, address);
    // Time-outs may still see a late answer, so they go to missed; every other error goes to fail.
    // Both reset the slots, so the assignments below are skipped.
    if (s.isError()) {
        if (s.status == CodecStatus::NoAnswer || s.status == CodecStatus::ByteGap) {
            missed(now, address, result);
        } else {
            fail(now, result, outcomeOf(s.status));
        }
        return false;
    }
    if (s.tokenTaken) {
        // This frees the slot, so encode can make the request's next token at the end of this
        // step.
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

// The AwaitAddress check works because the codec enters that state on handing out the request's
// last byte. From then on, failures are reported rather than the request being resent.
void Link::transmit(std::int64_t now, std::uint8_t address, LinkResult& result) {
    if (!portUsable()) {
        return;
    }
    const bool ok = port->write(txByte);
    noticePortState();
    if (ok) {
        recordRequestByte(now, address);
        txPending = false;
        result.busy = true;
        if (codec.state == CodecState::AwaitAddress) {
            requestOnWire = Request::empty(); // its last byte is out
            port->endOfFrame();
        }
    }
}

void Link::receive(std::int64_t now, LinkResult& result) {
    if (!portUsable()) {
        return;
    }
    const std::optional<std::uint8_t> byte = port->read();
    noticePortState();
    if (byte) {
        // The byte is recorded as it is read, before the codec sees it, whatever the codec later
        // makes of it.
        recordReadByte(*byte, now);
        rxByte = *byte;
        rxPending = true;
        result.busy = true;
    }
}

void Link::parse(std::int64_t now, LinkResult& result) {
    parser.feed(rxToken);
    rxToken = Token::none();
    result.busy = true;
    if (parser.state == ResponseParser::State::Done) {
        // A complete answer is checked against the request asked first; one that does not fit is
        // never decoded.
        if (answerFits(requestAsked, parser)) {
            result.response = decode(parser);
            closeExchange(outcomeOf(result.response), exceptionCodeOf(result.response));
        } else {
            closeExchange(ExchangeOutcome::AnswerDoesNotFit);
        }
        result.failed = result.response.isEmpty();
        // A complete answer that failed came from the address asked. No quiet time is set, because
        // its CRC was good.
        result.answerBegan = result.failed;
        parser.reset();
        requestAsked = Request::empty();
        deadline = 0;
    } else if (parser.state == ResponseParser::State::Failed) {
        // The function code picks the outcome: a matching one means the layout was bad, anything
        // else a wrong function.
        fail(now, result,
             answerFunctionFits() ? ExchangeOutcome::BadLayout : ExchangeOutcome::WrongFunction);
    }
}

void Link::encode(std::int64_t now, LinkResult& result) {
    if (!encoderWaits()) {
        return;
    }
    // An unsendable request is dropped without a token ever reaching the codec, so nothing goes on
    // the wire.
    if (!isSendable(transmitRequest)) {
        transmitRequest = Request::empty();
        result.failed = true;
        return;
    }
    const EncoderStep next = encoder.next(transmitRequest);
    txToken = next.token;
    result.busy = true;
    // The request is kept from its Start token on: requestOnWire for a resend, requestAsked for
    // the fit check.
    if (next.token.is(TokenKind::Start)) {
        requestOnWire = transmitRequest;
        requestAsked = transmitRequest;
    }
    if (next.finished) {
        // The deadline starts at the End token. Example: now 1000000 with allowance 0 gives
        // deadline 1050000.
        deadline = now + answerTime + answerAllowance;
        transmitRequest = Request::empty();
        encoder.reset();
    }
}

// The failure is recorded once per loss of the port, but the owner is told after every read or
// write that finds the port not ready.
void Link::noticePortState() {
    if (!portReady() && portWasReady) {
        portWasReady = false;
        recordPortFailure();
    }
    if (!portReady() && portStateChanged) {
        portStateChanged();
    }
}

void Link::recordRequestByte(std::int64_t now, std::uint8_t address) {
    if (observer == nullptr) {
        return;
    }
    // The first byte written opens the record, and pending stray bytes are reported first so the
    // records stay in wire order.
    if (!exchangeOpen) {
        flushStray();
        exchange = ExchangeRecord{};
        exchange.address = address;
        exchangeOpen = true;
    }
    exchange.addRequestByte(txByte, now);
}

void Link::recordReadByte(std::uint8_t byte, std::int64_t now) {
    if (observer == nullptr) {
        return;
    }
    if (exchangeOpen) {
        exchange.addAnswerByte(byte, now);
        return;
    }
    // Any running late wait marks bytes as LateAnswer, whatever address they came from. The stray
    // record takes lateAnswerAddress in either case.
    const ExchangeOutcome kind =
        lateAnswerUntil != 0 ? ExchangeOutcome::LateAnswer : ExchangeOutcome::StrayBytes;
    // A change of kind or a full record closes the current stray record and starts a new one.
    if (stray.answerLength > 0 &&
        (stray.outcome != kind || stray.answerLength >= ExchangeRecord::answerCapacity)) {
        flushStray();
    }
    if (stray.answerLength == 0) {
        stray = ExchangeRecord{};
        stray.outcome = kind;
        stray.address = lateAnswerAddress;
    }
    stray.addAnswerByte(byte, now);
}

void Link::closeExchange(ExchangeOutcome outcome, std::uint8_t exceptionCode) {
    // exchangeOpen makes sure each record is reported at most once.
    if (observer == nullptr || !exchangeOpen) {
        return;
    }
    exchangeOpen = false;
    exchange.outcome = outcome;
    exchange.exceptionCode = exceptionCode;
    observer->recorded(exchange);
}

void Link::recordPortFailure() {
    if (observer == nullptr) {
        return;
    }
    // With no exchange open, an empty record is opened so that the port failure still reaches the
    // observer.
    if (!exchangeOpen) {
        flushStray();
        exchange = ExchangeRecord{};
        exchangeOpen = true;
    }
    closeExchange(ExchangeOutcome::PortFailure);
}

bool Link::answerFunctionFits() const {
    // Too few bytes to compare counts as fitting, and the failure is then reported as BadLayout.
    if (exchange.requestLength < 2 || exchange.answerLength < 2) {
        return true;
    }
    // Example: request function 0x03 and answer byte 0x83 are masked to 0x03, so the function
    // fits.
    return (exchange.answer[1] & 0x7F) == exchange.request[1];
}

ExchangeOutcome Link::outcomeOf(CodecStatus status) {
    switch (status) {
    case CodecStatus::WrongAddress:
        return ExchangeOutcome::WrongAddress;
    case CodecStatus::BadCrc:
        return ExchangeOutcome::BadCrc;
    case CodecStatus::NoAnswer:
        return ExchangeOutcome::NoAnswer;
    case CodecStatus::ByteGap:
        return ExchangeOutcome::AnswerGap;
    case CodecStatus::ByteWhileBusy:
    case CodecStatus::TokenOrder:
        return ExchangeOutcome::SentAgain;
    // BadLength and the statuses that are not errors all end up as BadLayout.
    case CodecStatus::BadLength:
    case CodecStatus::Idle:
    case CodecStatus::Sending:
    case CodecStatus::Receiving:
        break;
    }
    return ExchangeOutcome::BadLayout;
}

ExchangeOutcome Link::outcomeOf(const Response& response) {
    if (response.isEmpty()) {
        return ExchangeOutcome::BadLayout;
    }
    return response.is(ResponseType::Exception) ? ExchangeOutcome::Exception
                                                : ExchangeOutcome::Answered;
}

std::uint8_t Link::exceptionCodeOf(const Response& response) {
    // A response that is not an exception gives 0, the same value closeExchange uses by default.
    return response.is(ResponseType::Exception) ? static_cast<std::uint8_t>(response.words[0] + 1)
                                                : 0;
}

} // namespace quarn::protocol
