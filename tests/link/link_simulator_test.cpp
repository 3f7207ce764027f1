// The link driver against the simulated inverter: in-process on the virtual clock for every
// request type and every fault the device can be told to make, and over a real pseudo-terminal
// to ondrix-sim with the POSIX serial port.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/time.hpp"
#include "platform/uart.hpp"
#include "protocol/link.hpp"
#include "protocol/register_map.hpp"
#include "protocol/response_decoder.hpp"
#include "simulator/device.hpp"
#include "simulator/registry.hpp"
#include "simulator/simulated_uart.hpp"
#include "support/virtual_time.hpp"

extern char** environ;

using namespace quarn;
using namespace quarn::protocol;
using quarn::test::VirtualTime;
using simulator::Fault;
using simulator::FaultSwitch;
using RT = ResponseType;

namespace {

using Port = simulator::SimulatedUart<VirtualTime>;

std::string textIn(const Response& r) {
    return textOf(r).data();
}

class LinkOverSimulator : public ::testing::Test {
protected:
    // Members are built in declaration order, and the order is needed: the attachment registers
    // the device under "SIM1" before the port opens that name, and the link is handed the
    // already-open port. The link's callback only counts how often it runs; the tests expect zero
    // runs except after a hang-up.
    LinkOverSimulator()
        : device(simulator::Config{.type = simulator::DeviceType::Wind}, VirtualTime::micros),
          attachment("SIM1", device),
          port(Port::open("SIM1", platform::baud57600, platform::parityNone, platform::dataBits8,
                          platform::stopBits1)),
          link(&port, [this] { ++portStateShown; }) {}

    // What one exchange ended with, plus whether the link reported itself paused at that moment.
    struct Outcome {
        LinkResult result;
        bool paused = false;
    };
    // Submits `request` and steps every 100 µs until an answer or a failure (bounded).
    Outcome exchange(const Request& request) {
        link.submit(request);
        // 20000 passes of 100 µs bound the wait at two seconds of virtual time.
        for (int i = 0; i < 20000; ++i) {
            // The step sees the current virtual time and address 1, then the clock moves on, so
            // consecutive steps are 100 µs apart.
            const LinkResult r = link.step(VirtualTime::micros, 1);
            VirtualTime::advance(100);
            if (r.failed || !r.response.isEmpty()) {
                return {r, link.paused};
            }
        }
        ADD_FAILURE() << "no outcome";
        return {};
    }
    // Steps for `micros` of virtual time; the number of failures seen.
    int idle(std::int64_t micros) {
        int failures = 0;
        for (std::int64_t t = 0; t < micros; t += 100) {
            failures += link.step(VirtualTime::micros, 1).failed ? 1 : 0;
            VirtualTime::advance(100);
        }
        return failures;
    }

    simulator::Device device;
    simulator::Attachment attachment;
    Port port;
    Link link;
    int portStateShown = 0;
};

} // namespace

TEST_F(LinkOverSimulator, EveryRequestTypeGetsItsAnswer) {
    struct Case {
        const char* what;
        Request request;
        RT type;
        std::function<void(const Response&)> check;
    };
    // The expected device type is read straight from the simulated inverter, so the check does not
    // depend on a fixed number; only the first of the 16 words is used.
    std::array<std::uint16_t, 16> reg{};
    device.inverter().read(38, reg);
    const std::uint16_t deviceType = reg[0];
    // A copy of the counters taken before any exchange; the ErrorData check packs them in pairs,
    // high byte first, so counters 0x01 and 0x02 make the word 0x0102.
    const auto counters = device.inverter().errorCounters();
    const Case cases[] = {
        {"16-bit register", Request::read(38), RT::Value16,
         [&](const Response& r) { EXPECT_EQ(r.words[0], deviceType); }},
        {"32-bit register", Request::read(24), RT::Value32, nullptr},
        {"16-character text", Request::read(2), RT::Text16,
         [](const Response& r) { EXPECT_EQ(r.words[0], ('V' << 8) | '2'); }},
        {"32-character text", Request::read(0), RT::Text32,
         [](const Response& r) { EXPECT_EQ(textIn(r), "Quarn Energy Systems"); }},
        {"write", Request::write(4, 1), RT::WriteAck,
         [](const Response& r) { EXPECT_EQ(r.words[0], 4); }},
        {"factory values", Request(RequestType::ReadFactoryValues, 0), RT::FactoryValues, nullptr},
        {"data 0x33", Request(RequestType::Read33, 0), RT::Data33, nullptr},
        {"operating data", Request(RequestType::ReadOperatingData3e, 0), RT::OperatingData3e,
         nullptr},
        {"inverter off", Request(RequestType::Command34, 0), RT::Ack34, nullptr},
        {"inverter on", Request(RequestType::Command35, 0), RT::Ack35, nullptr},
        {"command 0x36", Request(RequestType::Command36, 0), RT::Ack36, nullptr},
        {"command 0x37", Request(RequestType::Command37, 0), RT::Ack37, nullptr},
        {"constant voltage on", Request(RequestType::Command38, 240), RT::Ack38,
         [&](const Response&) { EXPECT_TRUE(device.inverter().constantVoltage()); }},
        {"constant voltage off", Request(RequestType::Command39, 0), RT::Ack39,
         [&](const Response&) { EXPECT_FALSE(device.inverter().constantVoltage()); }},
        {"command 0x3B", Request(RequestType::Command3B, 1), RT::Ack3B, nullptr},
        {"command 0x3F", Request(RequestType::Command3F, 100), RT::Ack3F, nullptr},
        {"reduction", Request(RequestType::Command44, 50), RT::Ack44, nullptr},
        {"error counters", Request(RequestType::ReadError, 0), RT::ErrorData,
         [&](const Response& r) {
             // 20 answer words are compared against 40 counter bytes.
             for (std::size_t i = 0; i < 20; ++i) {
                 EXPECT_EQ(r.words[i], counters[2 * i] << 8 | counters[2 * i + 1]) << i;
             }
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome outcome = exchange(c.request);
        EXPECT_FALSE(outcome.result.failed);
        EXPECT_EQ(outcome.result.response.type, static_cast<std::uint8_t>(c.type));
        // A check runs only when the type matched, so it never reads the words of a different
        // answer layout.
        if (c.check && outcome.result.response.type == static_cast<std::uint8_t>(c.type)) {
            c.check(outcome.result.response);
        }
        // Without this pause the next request would be held back by the quiet time and could run
        // out of exchange's step budget.
        idle(60'000); // the quiet time after an answer
    }
    // A write of a read-only register never reaches the device: it fails at once.
    const std::uint32_t heard = device.requestsHeard();
    // The link's handling of a request that can never be sent is timed against the virtual clock.
    const std::int64_t before = VirtualTime::micros;
    // The low bits hold index 5 and bits 16 and up the value 7, giving 0x70005; Request::write
    // would not build this request.
    const Outcome refused = exchange(Request(RequestType::Write, 5 | 7u << 16));
    EXPECT_TRUE(refused.result.failed);
    // At most one 100 µs advance means the failure came on the first step.
    EXPECT_LE(VirtualTime::micros - before, 100);
    idle(60'000);
    EXPECT_EQ(device.requestsHeard(), heard);
}

// Each fault is armed for exactly one answer. The late flag expects lateAnswerUntil to be set only
// for faults where no complete answer came in time.
TEST_F(LinkOverSimulator, EachFaultFailsTheExchangeAndTheLinkRecovers) {
    struct Case {
        const char* what;
        FaultSwitch fault;
        bool late; // no complete answer in time: the same address is held back longer
    };
    const Case cases[] = {
        {"no answer", {.fault = Fault::NoAnswer, .count = 1}, true},
        {"late answer", {.fault = Fault::Delay, .count = 1, .delayMicros = 80'000}, true},
        {"very late answer", {.fault = Fault::Delay, .count = 1, .delayMicros = 249'000}, true},
        {"bad CRC", {.fault = Fault::BadCrc, .count = 1}, false},
        {"wrong address", {.fault = Fault::WrongAddress, .count = 1}, false},
        {"noise before the answer", {.fault = Fault::Noise, .count = 1, .noiseBytes = 5}, false},
        {"truncated answer", {.fault = Fault::Truncated, .count = 1, .truncatedLength = 4}, true},
        {"corrupted answer", {.fault = Fault::Corrupted, .count = 1, .seed = 3}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        device.setFault(c.fault);
        // Register 38 answers with a 16-bit value, so a leftover piece of that answer could not
        // pass for the 32-bit answer awaited next.
        const Outcome failed = exchange(Request::read(38));
        EXPECT_TRUE(failed.result.failed);
        EXPECT_TRUE(failed.result.response.isEmpty());
        // A failed exchange never pauses the link.
        EXPECT_FALSE(failed.paused);
        EXPECT_EQ(link.lateAnswerUntil != 0, c.late);
        // The next request at once: whatever is left of the spoiled answer is dropped, and the
        // answer taken is that of the new request (a 32-bit value, not the 16-bit one).
        const Outcome next = exchange(Request::read(24));
        EXPECT_FALSE(next.result.failed);
        EXPECT_TRUE(next.result.response.is(RT::Value32));
        // After 400 ms any delayed remains of the spoiled answer have arrived, so the following
        // 100 ms must pass without a failure.
        idle(400'000);
        EXPECT_EQ(idle(100'000), 0) << "nothing is left on the line";
    }
    // Across all these faults the port stays open and the port-state callback never runs.
    EXPECT_TRUE(port.isOpen());
    EXPECT_EQ(portStateShown, 0);
}

TEST_F(LinkOverSimulator, HangUpClosesThePortWithReadFailed) {
    // A hang-up is treated as a port failure rather than a bad answer: the port is closed, its
    // error is READ_FAILED, and the callback runs exactly once.
    device.setFault(FaultSwitch{.fault = Fault::HangUp});
    const Outcome outcome = exchange(Request::read(38));
    EXPECT_TRUE(outcome.result.failed);
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(port.error, platform::READ_FAILED);
    EXPECT_EQ(portStateShown, 1);
}

namespace {

// ondrix-sim in its own process; its first line of output is the terminal's path.
class SimulatorProcess {
public:
    // The child's stdout goes to the pipe's write end. The parent closes its own copy of the write
    // end so that fgets returns at end of file if the child exits without printing. If the pipe or
    // the spawn fails, path stays empty and the test's first ASSERT stops it.
    SimulatorProcess() {
        int fds[2];
        if (::pipe(fds) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        ::posix_spawn_file_actions_addclose(&actions, fds[0]);
        // argv needs mutable char arrays, so the program path and the flag are copied into local
        // buffers.
        char program[] = ONDRIX_SIM;
        char pace[] = "--pace";
        char* argv[] = {program, pace, nullptr};
        if (::posix_spawn(&pid, ONDRIX_SIM, &actions, nullptr, argv, environ) != 0) {
            pid = -1;
        }
        ::posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        if (FILE* out = ::fdopen(fds[0], "r")) {
            char line[256] = {};
            if (std::fgets(line, sizeof line, out) != nullptr) {
                path = line;
                // Trailing CR and LF are removed. A line made only of them leaves an empty path,
                // because npos + 1 wraps to 0.
                path.erase(path.find_last_not_of("\r\n") + 1);
            }
            std::fclose(out);
        }
    }
    ~SimulatorProcess() { stop(); }
    // Setting pid to -1 after reaping makes a second call, such as the one from the destructor, do
    // nothing; the destructor still ends the child when an ASSERT returns early.
    void stop() {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
            pid = -1;
        }
    }
    pid_t pid = -1;
    std::string path;
};

// Steps the link on the real clock until an outcome, for at most two seconds.
LinkResult exchangeInRealTime(Link& link, const Request& request) {
    // On timeout a default LinkResult is returned, which the callers' ASSERTs on the response type
    // then reject.
    link.submit(request);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < end) {
        const LinkResult r = link.step(platform::Time::monotonicNow() / 1000, 1);
        if (r.failed || !r.response.isEmpty()) {
            return r;
        }
        // The loop sleeps only when the step reports idle, so a busy link is stepped again at
        // once.
        if (!r.busy) {
            ::usleep(100);
        }
    }
    return {};
}

} // namespace

TEST(LinkOverPseudoTerminal, ExchangesWithOndrixSimAndSeesItsHangUp) {
    SimulatorProcess simulator;
    ASSERT_FALSE(simulator.path.empty());
    platform::Uart port =
        platform::Uart::open(simulator.path, platform::baud57600, platform::parityNone,
                             platform::dataBits8, platform::stopBits1);
    ASSERT_TRUE(port.isOpen()) << platform::uartErrorName(port.error);
    int shown = 0;
    Link link(&port, [&] { ++shown; });

    // Each exchange runs on the real clock, and the 60 ms sleeps between them stand in for idle()
    // on the virtual clock.
    const LinkResult text = exchangeInRealTime(link, Request::read(0));
    ASSERT_TRUE(text.response.is(RT::Text32)) << int(text.response.type);
    EXPECT_EQ(textIn(text.response), "Quarn Energy Systems");
    ::usleep(60'000); // the quiet time
    const LinkResult type = exchangeInRealTime(link, Request::read(38));
    ASSERT_TRUE(type.response.is(RT::Value16));
    EXPECT_EQ(type.response.words[0], 82);
    ::usleep(60'000);
    const LinkResult errors = exchangeInRealTime(link, Request(RequestType::ReadError, 0));
    EXPECT_TRUE(errors.response.is(RT::ErrorData));

    // Once the simulator process is gone, its end of the pseudo-terminal closes; the next read
    // fails, closes the port with READ_FAILED and runs the callback once.
    simulator.stop();
    ::usleep(60'000);
    const LinkResult gone = exchangeInRealTime(link, Request::read(38));
    EXPECT_TRUE(gone.failed);
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(port.error, platform::READ_FAILED);
    EXPECT_EQ(shown, 1);
}
