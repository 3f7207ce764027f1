#pragma once
// What the link saw of one exchange on the wire: the request bytes as written, the answer
// bytes as read (also a partial or spoiled answer), how it ended and when. Fixed buffers, so
// that recording allocates nothing. Bytes read and dropped between exchanges are recorded the
// same way, with the outcome StrayBytes and no request.

#include <array>
#include <cstdint>

namespace quarn::protocol {

// How an exchange ended; the value indexes the outcome texts of the line view.
enum class ExchangeOutcome : std::uint8_t {
    Answered = 0,      // an answer that decoded
    Exception = 1,     // the device refused the request (function code with bit 7 set)
    NoAnswer = 2,      // not one answer byte by the deadline
    AnswerGap = 3,     // the answer began but was not complete by the deadline or a gap
    BadCrc = 4,        // the answer's CRC does not match
    WrongAddress = 5,  // the answer's first byte is not the device address
    WrongFunction = 6, // the answer's function code is not the request's, nor any answer's
    BadLayout = 7,     // the answer's length or content does not fit the request
    SentAgain = 8,     // a byte came while the request was going out: broken off, sent again
    PortFailure = 9,   // a read or write closed the port
    StrayBytes = 10,   // bytes read and dropped between exchanges
    LateAnswer = 11,   // bytes dropped while a missed answer might still come
    // a well-formed answer of another function code than the request's, or one that does not
    // echo the register and quantity written or whose byte count is not the quantity asked
    AnswerDoesNotFit = 12,
};
inline constexpr std::uint8_t exchangeOutcomeCount = 13;

// Answered and Exception are exchanges that worked on the wire; every other outcome is a
// failure of the line or of the device.
constexpr bool isFailure(ExchangeOutcome outcome) {
    return outcome != ExchangeOutcome::Answered && outcome != ExchangeOutcome::Exception;
}

struct ExchangeRecord {
    static constexpr std::size_t requestCapacity = 24; // the longest request is 20 bytes
    static constexpr std::size_t answerCapacity = 48;  // the longest answer is 45 bytes

    std::array<std::uint8_t, requestCapacity> request{};
    std::array<std::uint8_t, answerCapacity> answer{}; // the first answerCapacity bytes
    std::uint16_t requestLength = 0;
    std::uint16_t answerLength = 0; // every byte read, also those beyond answerCapacity
    std::uint8_t address = 0;       // the device address the request went to
    ExchangeOutcome outcome = ExchangeOutcome::Answered;
    std::uint8_t exceptionCode = 0; // the device's exception code (1..4) for Exception
    // Monotonic µs: the request's first and last byte written, the last answer byte read (0
    // none). A stray record keeps its first and last dropped byte in firstByte and lastAnswer.
    std::int64_t firstByte = 0;
    std::int64_t lastRequestByte = 0;
    std::int64_t lastAnswerByte = 0;

    // Last request byte to last answer byte, µs; -1 when no answer byte came.
    std::int64_t responseTime() const {
        return answerLength == 0 || lastRequestByte == 0 ? -1 : lastAnswerByte - lastRequestByte;
    }
    void addRequestByte(std::uint8_t byte, std::int64_t now) {
        if (requestLength == 0) {
            firstByte = now;
        }
        if (requestLength < requestCapacity) {
            request[requestLength] = byte;
        }
        ++requestLength;
        lastRequestByte = now;
    }
    void addAnswerByte(std::uint8_t byte, std::int64_t now) {
        if (answerLength == 0 && requestLength == 0) {
            firstByte = now;
        }
        if (answerLength < answerCapacity) {
            answer[answerLength] = byte;
        }
        if (answerLength < UINT16_MAX) {
            ++answerLength;
        }
        lastAnswerByte = now;
    }
};

// Told of every record as it is complete. The link holds a pointer (none: nothing is recorded),
// so that the protocol knows nothing of where the records go.
class ExchangeObserver {
public:
    virtual void recorded(const ExchangeRecord& record) = 0;

protected:
    ~ExchangeObserver() = default;
};

} // namespace quarn::protocol
