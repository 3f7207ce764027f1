// The link driver against a scripted port on a virtual clock: the test plays the device by
// putting answer bytes into the port once the request has been written.
#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <vector>

#include "protocol/crc.hpp"
#include "protocol/link.hpp"
#include "protocol/register_map.hpp"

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

struct ScriptedPort {
    int handle = 3;
    std::uint8_t error = 10;
    std::deque<std::uint8_t> incoming;
    Bytes written;
    bool refuseWrites = false;  // the write is pending: nothing taken, port stays open
    bool failNextRead = false;  // the read fails: the port closes with READ_FAILED (8)
    int reads = 0;

    bool isOpen() const { return handle >= 0; }
    bool write(std::uint8_t byte) {
        if (!isOpen() || refuseWrites) {
            return false;
        }
        written.push_back(byte);
        return true;
    }
    std::optional<std::uint8_t> read() {
        if (!isOpen()) {
            return std::nullopt;
        }
        ++reads;
        if (failNextRead) {
            handle = -1;
            error = 8;
            return std::nullopt;
        }
        if (incoming.empty()) {
            return std::nullopt;
        }
        const std::uint8_t byte = incoming.front();
        incoming.pop_front();
        return byte;
    }
};

class LinkTest : public ::testing::Test {
protected:
    LinkTest() : link(&port, [this] { ++portStateShown; }) {}

    LinkResult step() {
        const LinkResult r = link.step(now, 1);
        now += 200;  // a pass every 200 µs
        return r;
    }
    // Steps until the request frame of `size` bytes is on the wire; returns the results seen.
    std::vector<LinkResult> sendRequest(const Request& request, std::size_t size) {
        port.written.clear();
        link.submit(request);
        std::vector<LinkResult> results;
        for (int i = 0; i < 200 && port.written.size() < size; ++i) {
            results.push_back(step());
        }
        return results;
    }
    // Steps until an answer or a failure comes (bounded).
    LinkResult awaitOutcome(int maxSteps = 1000) {
        for (int i = 0; i < maxSteps; ++i) {
            const LinkResult r = step();
            if (r.failed || !r.response.isEmpty()) {
                return r;
            }
        }
        ADD_FAILURE() << "no outcome within " << maxSteps << " steps";
        return {};
    }

    ScriptedPort port;
    Link<ScriptedPort> link;
    int portStateShown = 0;
    std::int64_t now = 1'000'000;
};

const Request readIndex4 = Request(RequestType::Read, 4);  // UInt16 at 40068
const Bytes readIndex4Frame = withCrc({0x01, 0x03, 0x9C, 0x84, 0x00, 0x01});

}  // namespace

TEST_F(LinkTest, ReadOfA16BitRegisterGivesExactlyOneValue) {
    const auto sending = sendRequest(readIndex4, 8);
    EXPECT_EQ(port.written, readIndex4Frame);
    for (const LinkResult& r : sending) {
        EXPECT_FALSE(r.failed);
        EXPECT_TRUE(r.response.isEmpty());
    }
    for (std::uint8_t b : withCrc({0x01, 0x03, 0x02, 0x12, 0x34})) {
        port.incoming.push_back(b);
    }
    int answers = 0;
    for (int i = 0; i < 100; ++i) {
        const LinkResult r = step();
        EXPECT_FALSE(r.failed);
        if (!r.response.isEmpty()) {
            ++answers;
            EXPECT_TRUE(r.response.is(ResponseType::Value16));
            EXPECT_EQ(r.response.words[0], 0x1234);
        }
    }
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(link.deadline, 0);
    EXPECT_FALSE(link.paused);
}

TEST_F(LinkTest, MissingAnswerFailsAtTheDeadlineWithoutAPause) {
    link.submit(readIndex4);
    std::int64_t endTokenTime = -1;
    for (int i = 0; i < 50 && endTokenTime < 0; ++i) {
        step();
        if (link.deadline != 0) {
            endTokenTime = now - 200;
        }
    }
    ASSERT_GE(endTokenTime, 0);
    EXPECT_EQ(link.deadline, endTokenTime + 50000);
    // Nothing but the rest of the request before the deadline, then the failure exactly after it.
    now = endTokenTime + 50000;
    EXPECT_FALSE(link.step(now, 1).failed);
    const LinkResult late = link.step(now + 1, 1);
    EXPECT_TRUE(late.failed);
    EXPECT_FALSE(link.paused);
    // The next exchange starts at once.
    now += 2;
    port.written.clear();
    link.submit(readIndex4);
    for (int i = 0; i < 5; ++i) {
        step();
    }
    EXPECT_FALSE(port.written.empty());
}

TEST_F(LinkTest, BadCrcFailsThenPausesFiftyMilliseconds) {
    sendRequest(readIndex4, 8);
    Bytes answer = withCrc({0x01, 0x03, 0x02, 0x12, 0x34});
    answer.back() ^= 0x01;
    for (std::uint8_t b : answer) {
        port.incoming.push_back(b);
    }
    const LinkResult failure = awaitOutcome();
    EXPECT_TRUE(failure.failed);
    EXPECT_TRUE(failure.response.isEmpty());
    EXPECT_TRUE(link.paused);
    const std::int64_t failedAt = now - 200;
    EXPECT_EQ(link.deadline, failedAt + 50000);

    // Paused: nothing moves, even with a request waiting and a byte on the line.
    link.submit(readIndex4);
    port.incoming.push_back(0x55);
    port.written.clear();
    const int readsBefore = port.reads;
    now = failedAt + 50000;
    const LinkResult paused = link.step(now, 1);
    EXPECT_FALSE(paused.failed);
    EXPECT_FALSE(paused.busy);
    EXPECT_TRUE(paused.response.isEmpty());
    EXPECT_EQ(port.reads, readsBefore);
    EXPECT_TRUE(port.written.empty());
    EXPECT_TRUE(link.step(now + 1, 1).busy);  // the pause is over
}

TEST_F(LinkTest, PausedStepReportsNothingEvenWithTheLinkDown) {
    link.pauseUntil(now + 10);
    port.handle = -1;
    const LinkResult r = link.step(now, 1);
    EXPECT_FALSE(r.failed);
    EXPECT_FALSE(r.busy);
    EXPECT_TRUE(r.response.isEmpty());
}

TEST_F(LinkTest, ClosedPortWithoutErrorReportsFailed) {
    port.handle = -1;
    EXPECT_TRUE(step().failed);
    EXPECT_EQ(portStateShown, 0);
}

TEST_F(LinkTest, RequestDuringTheQuietTimeWaitsForIt) {
    sendRequest(readIndex4, 8);
    for (std::uint8_t b : withCrc({0x01, 0x03, 0x02, 0x00, 0x07})) {
        port.incoming.push_back(b);
    }
    const LinkResult answer = awaitOutcome();
    ASSERT_TRUE(answer.response.is(ResponseType::Value16));
    const std::int64_t answeredAt = now - 200;

    port.written.clear();
    link.submit(readIndex4);
    while (now <= answeredAt + 50000) {
        step();
        EXPECT_TRUE(port.written.empty()) << "written " << now - answeredAt << " µs after";
    }
    for (int i = 0; i < 20; ++i) {
        step();
    }
    EXPECT_EQ(port.written, readIndex4Frame);
}

TEST_F(LinkTest, EmptyIdentificationTextFailsWithoutPause) {
    sendRequest(Request::read(0), 8);
    Bytes text = {0x01, 0x03, 0x20};
    text.resize(3 + 32, 0x00);  // 32 NUL characters
    for (std::uint8_t b : withCrc(text)) {
        port.incoming.push_back(b);
    }
    const LinkResult r = awaitOutcome();
    EXPECT_TRUE(r.failed);
    EXPECT_TRUE(r.response.isEmpty());
    EXPECT_FALSE(link.paused);
    EXPECT_EQ(link.deadline, 0);
}

TEST_F(LinkTest, StrayBytesDrainOnePerPause) {
    for (int b : {0xAA, 0xBB, 0xCC}) {
        port.incoming.push_back(static_cast<std::uint8_t>(b));
    }
    std::vector<std::int64_t> failures;
    for (int i = 0; i < 2000 && failures.size() < 4; ++i) {
        if (step().failed) {
            failures.push_back(now - 200);
        }
    }
    ASSERT_EQ(failures.size(), 3u);
    EXPECT_TRUE(port.incoming.empty());
    for (std::size_t i = 1; i < failures.size(); ++i) {
        EXPECT_GT(failures[i] - failures[i - 1], 50000);
        EXPECT_LE(failures[i] - failures[i - 1], 50000 + 3 * 200);
    }
}

TEST_F(LinkTest, ReadFailureIsShownAndReported) {
    link.submit(readIndex4);
    step();
    port.failNextRead = true;
    const LinkResult r = step();
    EXPECT_TRUE(r.failed);
    EXPECT_EQ(portStateShown, 1);
    EXPECT_FALSE(port.isOpen());
}

TEST_F(LinkTest, UnacceptedByteIsOfferedAgain) {
    port.refuseWrites = true;
    link.submit(readIndex4);
    for (int i = 0; i < 10; ++i) {
        EXPECT_FALSE(step().failed);
    }
    EXPECT_TRUE(port.written.empty());
    port.refuseWrites = false;
    for (int i = 0; i < 20; ++i) {
        step();
    }
    EXPECT_EQ(port.written, readIndex4Frame);
}

TEST_F(LinkTest, ExceptionAnswerIsAResponse) {
    sendRequest(readIndex4, 8);
    for (std::uint8_t b : withCrc({0x01, 0x83, 0x01, 0x02})) {
        port.incoming.push_back(b);
    }
    const LinkResult r = awaitOutcome();
    EXPECT_FALSE(r.failed);
    ASSERT_TRUE(r.response.is(ResponseType::Exception));
    EXPECT_EQ(r.response.words[0], 1);  // device code 2
    EXPECT_EQ(r.response.words[1], 0);  // the Read failed
}
