// The link driver against a scripted port on a virtual clock: the test plays the device by
// putting answer bytes into the port once the request has been written.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <optional>
#include <string>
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

struct ScriptedPort : quarn::platform::DevicePort {
    int handle = 3;
    std::deque<std::uint8_t> incoming;
    Bytes written;
    bool refuseWrites = false; // the write is pending: nothing taken, port stays open
    bool failNextRead = false; // the read fails: the port closes with READ_FAILED (8)
    int reads = 0;

    bool isOpen() const override { return handle >= 0; }
    void close() override { handle = -1; }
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
        now += 200; // a pass every 200 µs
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
    Link link;
    int portStateShown = 0;
    std::int64_t now = 1'000'000;
};

const Request readIndex4 = Request(RequestType::Read, 4); // UInt16 at 40068
const Bytes readIndex4Frame = withCrc({0x01, 0x03, 0x9C, 0x84, 0x00, 0x01});

} // namespace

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

TEST_F(LinkTest, MissingAnswerHoldsBackOnlyTheNextRequestToTheSameAddress) {
    // The answer may still come after the deadline; it carries the address it comes from, so
    // only a request to that address could take it for its own.
    struct Case {
        const char* name;
        std::uint8_t nextAddress;
        bool waits;
    } cases[] = {{"same address", 1, true}, {"next address", 2, false}};
    for (const Case& c : cases) {
        port = ScriptedPort{};
        link = Link(&port, [this] { ++portStateShown; });
        link.submit(readIndex4);
        std::int64_t endTokenTime = -1;
        for (int i = 0; i < 50 && endTokenTime < 0; ++i) {
            step();
            if (link.deadline != 0) {
                endTokenTime = now - 200;
            }
        }
        ASSERT_GE(endTokenTime, 0) << c.name;
        EXPECT_EQ(link.deadline, endTokenTime + 50000) << c.name;
        // Nothing but the rest of the request before the deadline, then the failure exactly
        // after it.
        now = endTokenTime + 50000;
        EXPECT_FALSE(link.step(now, 1).failed) << c.name;
        const LinkResult late = link.step(now + 1, 1);
        EXPECT_TRUE(late.failed) << c.name;
        EXPECT_FALSE(link.paused) << c.name;

        now += 2;
        port.written.clear();
        link.submit(readIndex4);
        std::int64_t sentAt = -1;
        for (int i = 0; i < 3000 && sentAt < 0; ++i) {
            link.step(now, c.nextAddress);
            if (!port.written.empty()) {
                sentAt = now;
            }
            now += 200;
        }
        ASSERT_GE(sentAt, 0) << c.name;
        if (c.waits) {
            // An answer starting up to 250 ms after the request ended is never taken for the
            // next one's: the request ended less than 50 ms before the deadline.
            EXPECT_GT(sentAt, endTokenTime + 50000 + 250000) << c.name;
            EXPECT_LE(sentAt, endTokenTime + 50000 + 250000 + 400) << c.name;
        } else {
            EXPECT_LE(sentAt, endTokenTime + 50000 + 2000) << c.name << ": the search stays fast";
        }
    }
}

TEST_F(LinkTest, BadAnswerFailsAndTheRestIsDroppedUntilTheLineIsQuiet) {
    sendRequest(readIndex4, 8);
    Bytes answer = withCrc({0x01, 0x03, 0x02, 0x12, 0x34});
    answer.back() ^= 0x01;
    for (std::uint8_t b : answer) {
        port.incoming.push_back(b);
    }
    const LinkResult failure = awaitOutcome();
    EXPECT_TRUE(failure.failed);
    EXPECT_TRUE(failure.response.isEmpty());
    EXPECT_FALSE(link.paused);
    EXPECT_EQ(link.deadline, 0);

    // A request waits; bytes still coming (a good-looking answer among them) are read at once
    // and dropped, each one putting the request off until the line has been quiet for 50 ms.
    link.submit(readIndex4);
    port.written.clear();
    std::int64_t firstByteAt = 0;
    std::int64_t lastByteAt = 0;
    for (std::uint8_t b : withCrc({0x01, 0x03, 0x02, 0x00, 0x07})) {
        port.incoming.push_back(b);
    }
    std::int64_t sentAt = -1;
    for (int i = 0; i < 2000 && sentAt < 0; ++i) {
        const std::size_t before = port.incoming.size();
        const LinkResult r = step();
        EXPECT_FALSE(r.failed) << "a dropped byte is no failure";
        EXPECT_TRUE(r.response.isEmpty());
        if (port.incoming.size() < before) {
            lastByteAt = now - 200;
            firstByteAt = firstByteAt == 0 ? lastByteAt : firstByteAt;
            EXPECT_TRUE(r.busy);
        }
        if (!port.written.empty() && sentAt < 0) {
            sentAt = now - 200;
        }
    }
    EXPECT_TRUE(port.incoming.empty());
    EXPECT_EQ(lastByteAt - firstByteAt, 6 * 200) << "seven bytes, one per step";
    ASSERT_GE(sentAt, 0);
    EXPECT_GT(sentAt, lastByteAt + 50000);
    EXPECT_LE(sentAt, lastByteAt + 50000 + 400);
    for (int i = 0; i < 20; ++i) {
        step();
    }
    EXPECT_EQ(port.written, readIndex4Frame);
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
    text.resize(3 + 32, 0x00); // 32 NUL characters
    for (std::uint8_t b : withCrc(text)) {
        port.incoming.push_back(b);
    }
    const LinkResult r = awaitOutcome();
    EXPECT_TRUE(r.failed);
    EXPECT_TRUE(r.response.isEmpty());
    EXPECT_FALSE(link.paused);
    EXPECT_EQ(link.deadline, 0);
}

TEST_F(LinkTest, StrayBytesAreDroppedAtOnceAndNeverReportedAsFailures) {
    for (int b : {0xAA, 0xBB, 0xCC}) {
        port.incoming.push_back(static_cast<std::uint8_t>(b));
    }
    link.submit(readIndex4);
    std::int64_t lastByteAt = 0;
    std::int64_t sentAt = -1;
    for (int i = 0; i < 2000 && sentAt < 0; ++i) {
        const std::size_t before = port.incoming.size();
        EXPECT_FALSE(step().failed);
        if (port.incoming.size() < before) {
            lastByteAt = now - 200;
        }
        if (!port.written.empty()) {
            sentAt = now - 200;
        }
    }
    EXPECT_TRUE(port.incoming.empty());
    EXPECT_EQ(lastByteAt, 1'000'000 + 2 * 200) << "one byte per step, from the first step on";
    ASSERT_GE(sentAt, 0);
    EXPECT_GT(sentAt, lastByteAt + 50000);
    EXPECT_LE(sentAt, lastByteAt + 50000 + 400);
}

TEST_F(LinkTest, InputIsReadRightBeforeTheFirstByteGoesOut) {
    // The request is ready to go; a byte that turns up just then keeps it back, and the line
    // must be quiet again before it goes.
    link.submit(readIndex4);
    step(); // the Start token is ready
    port.incoming.push_back(0x01);
    const int readsBefore = port.reads;
    const LinkResult r = step();
    EXPECT_EQ(port.reads, readsBefore + 1);
    EXPECT_FALSE(r.failed);
    EXPECT_TRUE(port.written.empty());
    EXPECT_TRUE(port.incoming.empty());
    EXPECT_EQ(link.recoverUntil, now - 200 + 50000);
}

TEST_F(LinkTest, ByteWhileSendingSendsTheRequestAgainWithoutAFailure) {
    // The device never saw a complete request: nothing is reported, the request goes out whole
    // once the line is quiet.
    link.submit(readIndex4);
    for (int i = 0; i < 50 && port.written.size() < 3; ++i) {
        step();
    }
    port.incoming.push_back(0x5A);
    std::int64_t lastNoise = 0;
    const auto frameOut = [&] {
        return port.written.size() > 8 &&
               Bytes(port.written.end() - 8, port.written.end()) == readIndex4Frame;
    };
    for (int i = 0; i < 1000 && !frameOut(); ++i) {
        if (!port.incoming.empty()) {
            lastNoise = now;
        }
        const LinkResult r = step();
        EXPECT_FALSE(r.failed) << "step " << i;
        EXPECT_TRUE(r.response.isEmpty());
    }
    ASSERT_GE(port.written.size(), 8u + 3);
    const std::size_t cut = port.written.size() - 8;
    EXPECT_LT(cut, 8u) << "the first attempt was broken off";
    EXPECT_EQ(Bytes(port.written.begin() + static_cast<std::ptrdiff_t>(cut), port.written.end()),
              readIndex4Frame);
    EXPECT_GT(now, lastNoise + 50000);
    // The request is now on the wire and its answer is awaited as usual.
    for (std::uint8_t b : withCrc({0x01, 0x03, 0x02, 0x00, 0x07})) {
        port.incoming.push_back(b);
    }
    const LinkResult answer = awaitOutcome();
    EXPECT_TRUE(answer.response.is(ResponseType::Value16));
}

TEST_F(LinkTest, WriteOfAnIndexThatMayNotBeWrittenFailsWithoutSending) {
    // Request::write never makes one; a request built by hand can.
    const auto rawWrite = [](std::uint8_t index) {
        return Request(RequestType::Write, std::uint64_t{index} | std::uint64_t{7} << 16);
    };
    for (const Request& request : {rawWrite(154), rawWrite(0), rawWrite(200)}) {
        ASSERT_FALSE(isWritable(static_cast<std::uint8_t>(request.w0)));
        link.submit(request);
        const LinkResult r = step();
        EXPECT_TRUE(r.failed);
        EXPECT_TRUE(r.response.isEmpty());
        for (int i = 0; i < 100; ++i) {
            EXPECT_FALSE(step().failed);
        }
        EXPECT_TRUE(port.written.empty());
        EXPECT_EQ(link.deadline, 0);
    }
    // A writable index still goes out.
    ASSERT_TRUE(isWritable(114));
    link.submit(Request::write(114, 7));
    for (int i = 0; i < 30; ++i) {
        step();
    }
    EXPECT_EQ(port.written.size(), 11u);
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
    EXPECT_EQ(r.response.words[0], 1); // device code 2
    EXPECT_EQ(r.response.words[1], 0); // the Read failed
}

// ---------------------------------------------------------------------------------------------
// The recovery table: each event, from where the exchange stands, to where it leads.

namespace {

using S = LinkState;

const char* nameOf(LinkState s) {
    static const char* const names[] = {"Paused",         "Ready",     "Holding",    "Sending",
                                        "AwaitingAnswer", "Receiving", "AfterAnswer"};
    return names[static_cast<std::size_t>(s)];
}

class LinkTable : public LinkTest {
protected:
    const Bytes answer = withCrc({0x01, 0x03, 0x02, 0x12, 0x34});

    void put(const Bytes& bytes) {
        port.incoming.insert(port.incoming.end(), bytes.begin(), bytes.end());
    }

    // A fresh link brought to `where` the way the program gets there.
    void reach(LinkState where) {
        port = ScriptedPort{};
        link = Link(&port, [this] { ++portStateShown; });
        switch (where) {
        case S::Paused:
            link.pauseUntil(now + 100'000);
            return;
        case S::Ready:
            return;
        case S::Receiving:
            put({answer[0], answer[1]}); // read once the request is out
            break;
        case S::AfterAnswer:
            put(answer);
            break;
        case S::Holding:
            link.submit(readIndex4);
            step(); // the Start token is ready: the next step reads the port, then sends
            ASSERT_TRUE(link.txToken.is(TokenKind::Start));
            return;
        case S::Sending:
        case S::AwaitingAnswer:
            break;
        }
        link.submit(readIndex4);
        for (int i = 0; i < 200 && link.state() != where; ++i) {
            if (where == S::Sending || port.written.size() < 8) {
                // Answer bytes come only once the request is out.
                const Bytes held(port.incoming.begin(), port.incoming.end());
                port.incoming.clear();
                step();
                put(held);
            } else {
                step();
            }
        }
        ASSERT_EQ(link.state(), where);
        if (where == S::Sending) {
            ASSERT_LT(port.written.size(), 8u);
        }
    }

    // Steps while bytes wait in the port (not while paused), then once more: the codec takes a
    // byte one step after it was read. True when a step reported failed.
    bool settle() {
        bool failed = false;
        for (int i = 0; i < 20 && !port.incoming.empty(); ++i) {
            failed = step().failed || failed;
        }
        return step().failed || failed;
    }
};

} // namespace

TEST_F(LinkTable, EachEventLeadsWhereTheRecoveryTableSays) {
    struct Row {
        const char* event;
        LinkState from;
        std::function<void()> happen;
        LinkState to;
        bool failed; // a step reported failed
        bool quiet;  // the next request waits for a quiet line (recoverUntil)
        bool late;   // the next request to this address waits for a late answer
    };
    const auto byte = [this](std::uint8_t b) { return [this, b] { put({b}); }; };
    const auto pastDeadline = [this] { now = link.deadline + 1; };
    const auto pastCodec = [this] { now = link.codec.deadline + 1; };
    Bytes badCrc(answer.begin() + 2, answer.end());
    badCrc.back() ^= 0x01;
    const Row rows[] = {
        {"a byte", S::Paused, byte(0x55), S::Paused, false, false, false},
        {"a byte", S::Ready, byte(0x55), S::Ready, false, true, false},
        {"a byte right before the first", S::Holding, byte(0x55), S::Holding, false, true, false},
        {"a byte", S::Sending, byte(0x55), S::Holding, false, true, false},
        {"the device address", S::AwaitingAnswer, byte(0x01), S::Receiving, false, false, false},
        {"another address", S::AwaitingAnswer, byte(0x02), S::Ready, true, true, false},
        {"a bad CRC", S::Receiving, [&] { put(badCrc); }, S::Ready, true, true, false},
        {"the answer's last byte", S::Receiving,
         [&] { put(Bytes(answer.begin() + 2, answer.end())); }, S::AfterAnswer, false, false,
         false},
        {"a byte", S::AfterAnswer, byte(0x55), S::AfterAnswer, false, false, false},
        {"the deadline", S::AwaitingAnswer, pastDeadline, S::Ready, true, false, true},
        {"the deadline", S::Receiving, pastDeadline, S::Ready, true, false, true},
        {"a pass held up past the first-byte time", S::AwaitingAnswer, pastCodec, S::Ready, true,
         false, true},
        {"a pass held up past the gap time", S::Receiving, pastCodec, S::Ready, true, false, true},
        {"the quiet time's end", S::AfterAnswer, pastCodec, S::Ready, false, false, false},
        {"a request", S::AfterAnswer, [&] { link.submit(readIndex4); }, S::AfterAnswer, false,
         false, false},
        {"a request", S::Ready, [&] { link.submit(readIndex4); }, S::Holding, false, false, false},
        {"a request that can never be sent", S::Ready,
         [&] { link.submit(Request(RequestType::Write, 5 | 7u << 16)); }, S::Ready, true, false,
         false},
        {"the pause's end", S::Paused, pastDeadline, S::Ready, false, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.event) + " while " + nameOf(row.from));
        reach(row.from);
        const std::size_t written = port.written.size();
        row.happen();
        const bool failed = settle();
        EXPECT_EQ(nameOf(link.state()), std::string(nameOf(row.to)));
        EXPECT_EQ(failed, row.failed);
        EXPECT_EQ(link.recoverUntil != 0, row.quiet);
        EXPECT_EQ(link.lateAnswerUntil != 0, row.late);
        if (row.from == S::Paused && row.to == S::Paused) {
            EXPECT_EQ(port.incoming.size(), 1u) << "a paused link reads nothing";
        }
        if (row.to == S::Ready || row.to == S::AfterAnswer) {
            EXPECT_EQ(port.written.size(), written) << "nothing sent again";
        }
    }
}

// Which of the three timers guarding an answer ends the wait for it: the link's deadline, from
// the request's End token, ends before the codec's first-byte and gap times; after the answer
// the codec's quiet time decides when the next request starts, and after a bad answer the
// line's quiet time.
TEST_F(LinkTable, TheLinksDeadlineGovernsTheAnswerAndTheQuietTimeWhatFollows) {
    reach(S::AwaitingAnswer);
    EXPECT_LT(link.deadline, link.codec.deadline) << "first-byte time";
    EXPECT_EQ(link.nextDue(1), link.deadline + 1);

    reach(S::Receiving);
    step(); // the codec takes the function code read in the last step
    EXPECT_LT(link.deadline, link.codec.deadline) << "gap time";
    EXPECT_EQ(link.nextDue(1), link.deadline + 1);

    reach(S::AfterAnswer);
    EXPECT_EQ(link.deadline, 0);
    EXPECT_EQ(link.nextDue(1), link.codec.deadline + 1);
    link.submit(readIndex4);
    step();
    EXPECT_EQ(link.nextDue(1), link.codec.deadline + 1) << "the request waits for the quiet time";

    reach(S::Receiving);
    Bytes badCrc(answer.begin() + 2, answer.end());
    badCrc.back() ^= 0x01;
    put(badCrc);
    settle();
    link.submit(readIndex4);
    step();
    ASSERT_EQ(link.state(), S::Holding);
    EXPECT_EQ(link.nextDue(1), link.recoverUntil + 1);

    reach(S::Paused);
    EXPECT_EQ(link.nextDue(1), link.deadline + 1);
}
