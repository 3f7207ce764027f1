#pragma once
// The link driver: the pump between the serial port and the protocol state machines. Each step
// moves at most one byte out and one byte in, advances each state machine by at most one
// token, enforces the answer deadline and returns the decoded answer once it is complete. It
// never waits; the polling cycle's pass rate sets the pace.
//
// Modbus RTU answers do not name the register they answer, so only timing keeps them apart:
// after a failed exchange the link recovers before the next request goes out. Where the
// exchange stands is derived from the fields, never stored (`state()`):
//
//   Paused          the link rests until `deadline`: a step does nothing, the port is not read
//   Ready           no exchange and no request: every byte that comes is read and dropped
//   Holding         a request waits for its first byte to go out: in the first step in which
//                   the recovery lets it go and a read of the port right before finds nothing
//   Sending         the request's bytes go out, one per step
//   AwaitingAnswer  the codec has handed out the request's last byte; no answer byte yet
//   Receiving       inside the answer: its first byte is in, its last one is not
//   AfterAnswer     the answer is complete; the codec holds its quiet time
//
// The recovery holds a request in Holding: none goes out before `recoverUntil` ("quiet": it is
// moved to 50 ms after each dropped or spoiled byte, never earlier), and none to
// `lateAnswerAddress` before `lateAnswerUntil` ("late": 250 ms after the step that saw an answer
// missed; another address may be asked at once, as a late answer carries the address it comes
// from and the codec refuses it). "failed": the step reports `failed`, the request is lost.
// A request counts as sent once the port has taken its last byte; until then (Sending, and
// AwaitingAnswer while that byte waits to be written) neither a byte nor a time-out fails it:
// it is sent again whole after the quiet, and nothing is reported.
//
//   event                   | where it stands  | what happens
//   ------------------------+------------------+----------------------------------------------
//   a byte arrives          | Paused           | not read: it waits in the port
//                           | Ready, Holding   | read and dropped in that step; quiet; not failed
//                           | Sending          | the codec fails the request: it is sent again
//                           |                  | whole after the quiet, not failed -> Holding
//                           | AwaitingAnswer   | the device address: -> Receiving;
//                           |                  | else failed, quiet -> Ready
//                           | Receiving        | bad length, CRC or content: failed, quiet
//                           |                  | -> Ready (the rest is dropped as it comes)
//                           | AfterAnswer      | dropped by the codec; the quiet time stays as it
//                           |                  | is; not failed
//   the answer's last byte  | Receiving        | the response, or failed if it does not fit the
//                           |                  | request asked or does not decode; `deadline`
//                           |                  | cleared; no recovery -> AfterAnswer
//   `deadline` passes       | Sending          | (a port that takes no bytes) sent again whole
//                           |                  | after the quiet, not failed -> Holding
//                           | AwaitingAnswer,  | failed; late -> Ready; a byte read in that step
//                           | Receiving        | is discarded with the exchange
//   a codec time-out        | AwaitingAnswer,  | as `deadline` (see the timers below), except
//                           | Receiving        | that a byte read in that step is kept and
//                           |                  | dropped in the next (quiet)
//   the codec's quiet time  | AfterAnswer      | the codec is idle -> Ready, or Holding when a
//     is over               |                  | request waits: its first byte goes one step
//                           |                  | later; a byte read in that step is dropped in
//                           |                  | the next, quiet
//   a request is submitted  | Ready            | its Start token is made at the end of the step
//                           |                  | -> Holding
//                           | AfterAnswer      | its Start token waits for the quiet time's end
//   a request that can      | Ready            | failed at once, no byte on the wire (a Write of
//     never be sent         |                  | an index that may not be written)
//   the pause is over       | Paused           | the same step goes on from where it stands
//   a read or write fails   | any but Paused   | the port closes, `portStateChanged`; failed in
//                           |                  | this and every later step
//
// Three timers guard one answer: the link's `deadline`, answerTime (50 ms) after the encoder
// hands out the request's End token, which is before the codec hands out the two CRC bytes; the
// codec's first-byte time, firstByteTimeout (100 ms) after it hands out the request's last
// byte; the codec's gap time, interByteTimeout (50 ms) after each answer byte it takes. The
// link's `deadline` governs every answer, whole and in its parts: it starts first and ends
// first, as the first-byte time starts later and is longer, and each gap time is as long and
// starts with a byte that came after the End token. A codec time-out is therefore seen only by a
// step held up past both, in which the codec runs before the link looks at its deadline; the answer
// is missed either way. Once the answer is complete `deadline` is cleared, and the codec's gap
// time, as the quiet time after the answer's last byte, governs when the next request starts.
//
// An answer fits its request when it carries the request's function code or that code's exception
// and echoes what the function table names (answer_fit.hpp); the link keeps the request it sent
// (`requestAsked`) until its exchange ends. One that does not fit is never handed on as a
// response: it fails at its last byte like one that does not decode, so that the line keeps
// the same timing as for any complete answer (no quiet time: its CRC was good and the line
// is at rest).
//
// Over a network (a serial device server) the answer's segments may pause anywhere inside it:
// `answerAllowance` is added to the link's deadline, to the codec's first-byte and gap times
// and to the late-answer wait, never to the quiet time after an answer. The end of an answer is
// found from its layout and CRC as on the line; a pause between segments decides nothing. The
// port is told where a request ends (endOfFrame, platform/device_port.hpp) so that it goes out
// whole. With the allowance 0 (a serial port) the timing is the line's.
//
// Recording: with an `observer` set, every exchange is recorded as it ends, from its first
// request byte written to the step that ends it (ExchangeRecord), and the bytes dropped between
// exchanges as stray records. Recording only watches the bytes and the steps: what goes on the
// wire and when is the same with and without an observer.
//
// The port is any DevicePort (the program's port or a test's fake). The owner of
// the port is told through `portStateChanged` when a write or read has closed it, so that it can
// show the port's state; this keeps the protocol free of any window code.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>

#include "answer_fit.hpp"
#include "due.hpp"
#include "exchange_record.hpp"
#include "frame_codec.hpp"
#include "request.hpp"
#include "request_encoder.hpp"
#include "response.hpp"
#include "response_decoder.hpp"
#include "response_parser.hpp"
#include "serial_port.hpp"
#include "token.hpp"

namespace quarn::protocol {

// Where the exchange stands; see the table above.
enum class LinkState : std::uint8_t {
    Paused,
    Ready,
    Holding,
    Sending,
    AwaitingAnswer,
    Receiving,
    AfterAnswer,
};

struct LinkResult {
    Response response;   // the answer completed in this step; empty when none
    bool failed = false; // no answer will come for the exchange in progress
    bool busy = false;   // this step moved something
    // With `failed`: the answer had begun with the address asked (then spoiled, cut short or
    // not fitting), so something answers at that address; false when not one byte came, the
    // first one named another address, or the port failed.
    bool answerBegan = false;
};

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
    // The network allowance (µs) on top of answerTime and the codec's answer times; 0 on a line.
    std::int64_t answerAllowance = 0;

    // The exchange: the machines and the slots between them. Between two steps the codec's
    // state and these slots are all `state()` reads; rxToken is always empty by then.
    FrameCodec codec;
    RequestEncoder encoder;
    ResponseParser parser;
    Request transmitRequest; // the request to encode next
    Request requestOnWire;   // the request being sent, until its last byte is written
    Request requestAsked;    // the request whose answer is awaited, until its exchange ends
    Token txToken;           // the token offered to the codec
    Token rxToken;           // the token the codec produced for the parser
    std::uint8_t txByte = 0; // a byte the codec handed out that is not yet written
    bool txPending = false;
    std::uint8_t rxByte = 0; // a byte read from the port that the codec has not yet taken
    bool rxPending = false;

    // The link's timer: the end of the pause while paused, else the answer deadline; 0 none.
    std::int64_t deadline = 0;
    bool paused = false;

    // The recovery, which holds a request back in Holding: none goes out before recoverUntil
    // (0 none), and none to lateAnswerAddress before lateAnswerUntil (0 none). Each is set
    // back to 0 by the first step in Ready or Holding after it is over.
    std::int64_t recoverUntil = 0;
    std::int64_t lateAnswerUntil = 0;
    std::uint8_t lateAnswerAddress = 0;

    DevicePort* port = nullptr;
    std::function<void()> portStateChanged;

    // Where records go; none: nothing is recorded.
    ExchangeObserver* observer = nullptr;
    ExchangeRecord exchange; // the exchange being recorded, from its first byte written
    bool exchangeOpen = false;
    ExchangeRecord stray; // bytes dropped since the last exchange began, not yet reported
    bool portWasReady = false;

    Link() = default;
    Link(DevicePort* p, std::function<void()> onPortStateChanged)
        : port(p), portStateChanged(std::move(onPortStateChanged)) {}

    void submit(const Request& request) { transmitRequest = request; }

    // Everything but the pause and the recovery back to its start; the request slot is emptied.
    // An exchange still being recorded is dropped: it was neither answered nor failed.
    void reset();

    void resetExchange() { codec.reset(); }

    void pauseUntil(std::int64_t until);

    // Where the exchange stands, from the codec's state and the link's slots. The codec's error
    // states are never held from one step to the next (the link resets the codec on every
    // error); like the quiet time they only wait for their end, and count as AfterAnswer.
    LinkState state() const;

    // The first moment at which a step can do something without a byte arriving from the port:
    // at once while a byte, a token or a request waits to be handed on; when Holding, the end of
    // the recovery for `address`; else the end of the pause, of the answer's `deadline` or of
    // the codec's own time limit, whichever comes first. neverDue when none of these.
    std::int64_t nextDue(std::uint8_t address) const;

    LinkResult step(std::int64_t now, std::uint8_t address);

    // Reports the stray bytes gathered so far, if any.
    void flushStray();

    // The port is open and has not failed: a request can go out.
    bool portReady() const;

private:
    // Open, or just closed by a failure whose error is still to be shown.
    bool portUsable() const;

    // No exchange in progress: nothing is being sent or awaited (Ready or Holding, or a token
    // left in the middle of a request by resetExchange).
    bool lineIdle() const;

    // A request was submitted and the encoder has yet to make its first token.
    bool encoderWaits() const;

    // Whether a request to `address` may go out at `now`; recoveries that are over are cleared.
    bool maySend(std::int64_t now, std::uint8_t address);

    // The first moment at which a request to `address` may go out, as far as the recovery goes;
    // the lowest moment when no recovery holds it back.
    std::int64_t recoveryEnd(std::uint8_t address) const;

    // The line is not quiet: the next request waits until quietTime after `now`.
    void holdQuiet(std::int64_t now) { recoverUntil = std::max(recoverUntil, now + quietTime); }

    // Ready and Holding: every byte that comes is dropped at once. A request goes out only when
    // the recovery is over and a read right before its first byte finds the input empty.
    void stepIdle(std::int64_t now, std::uint8_t address, LinkResult& result);

    // Reads one byte and drops it; true when one came.
    bool readStray(std::int64_t now, LinkResult& result);

    // Sending, AwaitingAnswer, Receiving and AfterAnswer.
    void stepExchange(std::int64_t now, std::uint8_t address, LinkResult& result);

    // The exchange failed (a byte while sending, a bad answer). A request not yet completely on
    // the wire is sent again after the line has been quiet; otherwise the failure is reported,
    // and a bad answer keeps the next request back until the line has been quiet after its
    // last byte.
    void fail(std::int64_t now, LinkResult& result, ExchangeOutcome outcome);

    // No complete answer in time (`deadline`, or the codec's first-byte or gap time): it may
    // still come, so a request to the same address waits.
    // The wait counts from when the miss is seen, not from the deadline: a program that was
    // held up (a busy PC) has not yet watched the line for the answer.
    void missed(std::int64_t now, std::uint8_t address, LinkResult& result);

    // Runs the codec once; true when it handed out a byte to write.
    bool runCodec(std::int64_t now, std::uint8_t address, LinkResult& result);

    // A byte the port did not accept stays pending and is offered again in the next step.
    void transmit(std::int64_t now, std::uint8_t address, LinkResult& result);

    void receive(std::int64_t now, LinkResult& result);

    void parse(std::int64_t now, LinkResult& result);

    void encode(std::int64_t now, LinkResult& result);

    void noticePortState();

    // Recording: nothing of it steers the link.
    void recordRequestByte(std::int64_t now, std::uint8_t address);

    // A byte read inside an exchange belongs to its answer; any other is dropped as stray, or
    // as part of a late answer while a request to its address is still held back.
    void recordReadByte(std::uint8_t byte, std::int64_t now);

    void closeExchange(ExchangeOutcome outcome, std::uint8_t exceptionCode = 0);

    void recordPortFailure();

    // The answer's function code is the request's, or the request's with bit 7 set.
    bool answerFunctionFits() const;

    static ExchangeOutcome outcomeOf(CodecStatus status);

    static ExchangeOutcome outcomeOf(const Response& response);

    static std::uint8_t exceptionCodeOf(const Response& response);
};

} // namespace quarn::protocol
