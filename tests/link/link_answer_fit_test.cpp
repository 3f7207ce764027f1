// The link holds each complete answer against the request it sent: one that does not fit is a
// failure of its own, recorded as such, never handed on as a response, and the line's timing
// after it is that of any complete answer.
#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <vector>

#include "protocol/crc.hpp"
#include "protocol/link.hpp"

using namespace quarn::protocol;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes withCrc(Bytes frame) {
    std::uint16_t crc = crcStart;
    for (std::uint8_t b : frame) {
        crc = crc16Update(crc, b);
    }
    frame.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    frame.push_back(static_cast<std::uint8_t>(crc >> 8));
    return frame;
}

struct Port : quarn::platform::DevicePort {
    int handle = 3;
    std::deque<std::uint8_t> incoming;
    Bytes written;

    bool isOpen() const override { return handle >= 0; }
    void close() override { handle = -1; }
    bool write(std::uint8_t byte) {
        written.push_back(byte);
        return true;
    }
    std::optional<std::uint8_t> read() {
        if (incoming.empty()) {
            return std::nullopt;
        }
        const std::uint8_t byte = incoming.front();
        incoming.pop_front();
        return byte;
    }
};

struct Records final : ExchangeObserver {
    std::vector<ExchangeRecord> all;
    void recorded(const ExchangeRecord& record) override { all.push_back(record); }
};

// How one exchange ended, and when the next request's first byte went out.
struct Seen {
    std::vector<LinkResult> ends; // the steps that reported an answer or a failure
    std::vector<ExchangeOutcome> outcomes;
    std::int64_t answerDone = 0;    // the step that ended the exchange
    std::int64_t nextFirstByte = 0; // the next request's first byte
};

constexpr std::uint8_t address = 1;

// Sends `asked`, answers it with `answer` (function code and data; address and CRC added) right
// after the request's last byte, steps until the link ends the exchange, then submits a read
// and notes when its first byte goes out.
Seen exchange(const Request& asked, const Bytes& answer) {
    Port port;
    Records records;
    Link link(&port, [] {});
    link.observer = &records;
    std::int64_t now = 1'000'000;
    Seen seen;
    link.submit(asked);
    const std::size_t requestSize = 2 + requestData(asked).size + 2;
    bool answered = false;
    for (int i = 0; i < 5000 && seen.nextFirstByte == 0; ++i, now += 200) {
        const std::size_t before = port.written.size();
        const LinkResult r = link.step(now, address);
        if (r.failed || !r.response.isEmpty()) {
            seen.ends.push_back(r);
            seen.answerDone = now;
            link.submit(Request(RequestType::Read, 4));
        }
        if (!answered && port.written.size() == requestSize) {
            answered = true;
            Bytes frame{address};
            frame.insert(frame.end(), answer.begin(), answer.end());
            for (std::uint8_t b : withCrc(frame)) {
                port.incoming.push_back(b);
            }
        }
        if (before == requestSize && port.written.size() == requestSize + 1) {
            seen.nextFirstByte = now;
        }
    }
    for (const ExchangeRecord& r : records.all) {
        seen.outcomes.push_back(r.outcome);
    }
    return seen;
}

// Index 4 is one register at 40068 (0x9C84), index 24 two at 40094; index 61 (40340 = 0x9D94)
// may be written.
const Request read4 = Request(RequestType::Read, 4);
const Request read24 = Request(RequestType::Read, 24);
const Request write61 = Request(RequestType::Write, 61 | 480U << 16);
const Request inverterOn = Request(RequestType::Command35, 0);
const Request errorCounters = Request(RequestType::ReadError, 0);

Bytes errorCountersAnswer() {
    Bytes a{0x40, 46};
    a.resize(2 + 46, 0);
    return a;
}

struct Misfit {
    const char* name;
    Request asked;
    Bytes answer;
    ExchangeOutcome outcome;
};

const Misfit misfits[] = {
    {"read answered by another function", read4, {0x35, 1, 1}, ExchangeOutcome::AnswerDoesNotFit},
    {"read answered by a write acknowledgement",
     read4,
     {0x10, 0x9C, 0x84, 0x00, 0x01},
     ExchangeOutcome::AnswerDoesNotFit},
    {"read of one register, four bytes",
     read4,
     {0x03, 4, 0, 1, 0, 2},
     ExchangeOutcome::AnswerDoesNotFit},
    {"read of two registers, two bytes",
     read24,
     {0x03, 2, 0, 1},
     ExchangeOutcome::AnswerDoesNotFit},
    {"read refused with another function's exception",
     read4,
     {0x90, 1, 2},
     ExchangeOutcome::AnswerDoesNotFit},
    {"write acknowledged for the next register",
     write61,
     {0x10, 0x9D, 0x95, 0x00, 0x01},
     ExchangeOutcome::AnswerDoesNotFit},
    {"write acknowledged for the register before",
     write61,
     {0x10, 0x9D, 0x93, 0x00, 0x01},
     ExchangeOutcome::AnswerDoesNotFit},
    {"write answered by a read", write61, {0x03, 2, 0x01, 0xE0}, ExchangeOutcome::AnswerDoesNotFit},
    // a quantity other than the one written never passes the layout of the acknowledgement
    {"write acknowledged with another quantity",
     write61,
     {0x10, 0x9D, 0x94, 0x00, 0x02},
     ExchangeOutcome::BadLayout},
    {"inverter on acknowledged as inverter off",
     inverterOn,
     {0x34, 1, 1},
     ExchangeOutcome::AnswerDoesNotFit},
    {"inverter on answered by error counters", inverterOn, errorCountersAnswer(),
     ExchangeOutcome::AnswerDoesNotFit},
    {"error counters answered by an acknowledgement",
     errorCounters,
     {0x35, 1, 1},
     ExchangeOutcome::AnswerDoesNotFit},
};

TEST(LinkAnswerFit, AnswerThatDoesNotFitItsRequestFailsAndServesNoClient) {
    for (const Misfit& m : misfits) {
        const Seen seen = exchange(m.asked, m.answer);
        ASSERT_FALSE(seen.ends.empty()) << m.name;
        EXPECT_TRUE(seen.ends.front().failed) << m.name;
        EXPECT_TRUE(seen.ends.front().response.isEmpty()) << m.name;
        ASSERT_FALSE(seen.outcomes.empty()) << m.name;
        EXPECT_EQ(seen.outcomes.front(), m.outcome) << m.name;
        EXPECT_TRUE(isFailure(seen.outcomes.front())) << m.name;
    }
}

struct Fit {
    const char* name;
    Request asked;
    Bytes answer;
    ResponseType response;
    ExchangeOutcome outcome;
};

const Fit fits[] = {
    {"read of one register",
     read4,
     {0x03, 2, 0x12, 0x34},
     ResponseType::Value16,
     ExchangeOutcome::Answered},
    {"read of two registers",
     read24,
     {0x03, 4, 0, 1, 0, 2},
     ResponseType::Value32,
     ExchangeOutcome::Answered},
    {"read refused", read4, {0x83, 1, 2}, ResponseType::Exception, ExchangeOutcome::Exception},
    {"write acknowledged",
     write61,
     {0x10, 0x9D, 0x94, 0x00, 0x01},
     ResponseType::WriteAck,
     ExchangeOutcome::Answered},
    {"write refused", write61, {0x90, 1, 4}, ResponseType::Exception, ExchangeOutcome::Exception},
    {"inverter on acknowledged",
     inverterOn,
     {0x35, 1, 1},
     ResponseType::Ack35,
     ExchangeOutcome::Answered},
    {"error counters", errorCounters, errorCountersAnswer(), ResponseType::ErrorData,
     ExchangeOutcome::Answered},
};

TEST(LinkAnswerFit, AnswerThatFitsIsServed) {
    for (const Fit& f : fits) {
        const Seen seen = exchange(f.asked, f.answer);
        ASSERT_FALSE(seen.ends.empty()) << f.name;
        EXPECT_FALSE(seen.ends.front().failed) << f.name;
        EXPECT_EQ(seen.ends.front().response.kind(), f.response) << f.name;
        ASSERT_FALSE(seen.outcomes.empty()) << f.name;
        EXPECT_EQ(seen.outcomes.front(), f.outcome) << f.name;
    }
}

// The failure comes with the answer's last byte, as a response would, and the next request
// goes out when it would after an answer that fits.
TEST(LinkAnswerFit, LineTimingAfterAnAnswerThatDoesNotFitIsThatOfAnAnswer) {
    const Seen fitting = exchange(write61, {0x10, 0x9D, 0x94, 0x00, 0x01});
    const Seen other = exchange(write61, {0x10, 0x9D, 0x95, 0x00, 0x01});
    ASSERT_NE(fitting.nextFirstByte, 0);
    ASSERT_NE(other.nextFirstByte, 0);
    EXPECT_EQ(other.answerDone, fitting.answerDone);
    EXPECT_EQ(other.nextFirstByte, fitting.nextFirstByte);
}

} // namespace
