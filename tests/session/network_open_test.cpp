// Connect over a port that takes a while to open, as a network port does while it looks its
// host up and connects: the session shows Opening and sends nothing until the port is open,
// shows a failed open with its cause, and a lookup that never answers holds no pass. The
// simulated inverter on a virtual clock behind a port that opens when the test says; and the
// program's own port with a lookup in place of the system's.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/port.hpp"
#include "protocol/due.hpp"
#include "session/session.hpp"
#include "simulator/device.hpp"
#include "simulator/registry.hpp"
#include "simulator/simulated_uart.hpp"
#include "support/virtual_time.hpp"

using namespace quarn;
using polling::SessionState;
using test::VirtualTime;
using SimPort = simulator::SimulatedUart<VirtualTime>;

namespace {

// The simulated inverter's port, still opening until `openAt` on the virtual clock; then open,
// or failed with `failsWith` as its cause.
struct SlowPort : SimPort {
    static inline std::int64_t openTakes = 0;
    static inline const char* failsWith = nullptr;
    static inline int bytesWritten = 0;

    std::int64_t openAt = 0;
    const char* cause = "";

    static SlowPort open(std::string_view name, std::uint8_t baud, std::uint8_t parity,
                         std::uint8_t dataBits, std::uint8_t stopBits) {
        SlowPort port;
        static_cast<SimPort&>(port) = SimPort::open(name, baud, parity, dataBits, stopBits);
        port.openAt = VirtualTime::micros + openTakes;
        return port;
    }
    bool stillOpening() {
        if (!isOpen() || VirtualTime::micros < openAt) {
            return isOpen();
        }
        if (failsWith != nullptr) {
            close();
            error = platform::COULD_NOT_OPEN_DEVICE;
            cause = failsWith;
        }
        return false;
    }
    const char* problem() const { return cause; }
    bool write(std::uint8_t byte) {
        ++bytesWritten;
        return SimPort::write(byte);
    }
};

class SlowOpen : public ::testing::Test {
protected:
    SlowOpen() : device({}, VirtualTime::micros), attachment("SLOW1", device) {
        SlowPort::openTakes = 3'000'000;
        SlowPort::failsWith = nullptr;
        SlowPort::bytesWritten = 0;
        session.portClosed = [this] { ++portClosedCalls; };
    }

    // One pass every 0.1 ms (the simulated line's bytes come at its pace) for `micros`, or
    // until `done`.
    bool runUntil(const std::function<bool()>& done, std::int64_t micros) {
        for (std::int64_t t = 0; t <= micros && !done(); t += 100) {
            session.pass(VirtualTime::micros, VirtualTime::micros);
            VirtualTime::advance(100);
        }
        return done();
    }

    simulator::Device device;
    simulator::Attachment attachment;
    polling::Session session{platform::portsOf<SlowPort>(), nullptr};
    int portClosedCalls = 0;
};

} // namespace

TEST_F(SlowOpen, ShowsOpeningAndSendsNothingUntilThePortIsOpen) {
    ASSERT_TRUE(session.connect("SLOW1", "1", false));
    EXPECT_EQ(session.state(), SessionState::Opening);
    EXPECT_FALSE(session.linkActive());
    const std::int64_t opensAt = VirtualTime::micros + SlowPort::openTakes;

    int passes = 0;
    while (VirtualTime::micros < opensAt - polling::Session::openPollEvery) {
        session.pass(VirtualTime::micros, VirtualTime::micros);
        ++passes;
        ASSERT_EQ(session.state(), SessionState::Opening);
        // The session comes back to ask the port, and nothing else is due.
        const std::int64_t due = session.nextDue();
        ASSERT_GT(due, VirtualTime::micros);
        ASSERT_LE(due, VirtualTime::micros + polling::Session::openPollEvery);
        VirtualTime::advance(due - VirtualTime::micros);
    }
    EXPECT_GT(passes, 100);
    EXPECT_EQ(SlowPort::bytesWritten, 0) << "no request before the port is open";
    EXPECT_EQ(session.lineLog.counters.sent, 0U);

    ASSERT_TRUE(runUntil([&] { return session.state() != SessionState::Opening; }, 100'000));
    EXPECT_EQ(session.state(), SessionState::Identifying);
    EXPECT_GE(VirtualTime::micros, opensAt);
    ASSERT_TRUE(runUntil([&] { return session.state() == SessionState::Connected; }, 2'000'000));
    EXPECT_GT(SlowPort::bytesWritten, 0);
    EXPECT_EQ(portClosedCalls, 0);
}

TEST_F(SlowOpen, AFailedOpenShowsTheErrorWithItsCause) {
    SlowPort::failsWith = "connection refused";
    ASSERT_TRUE(session.connect("SLOW1", "1", false));
    ASSERT_TRUE(runUntil([&] { return session.state() != SessionState::Opening; }, 4'000'000));
    EXPECT_EQ(session.state(), SessionState::Failed);
    EXPECT_EQ(session.status, platform::COULD_NOT_OPEN_DEVICE);
    EXPECT_STREQ(session.statusCause, "connection refused");
    EXPECT_FALSE(session.port().isOpen());
    EXPECT_EQ(portClosedCalls, 1) << "the window is told, as of a port that failed";
    EXPECT_EQ(SlowPort::bytesWritten, 0);
    EXPECT_EQ(session.nextDue(), protocol::neverDue);

    // The next Connect starts clean.
    SlowPort::failsWith = nullptr;
    SlowPort::openTakes = 0;
    ASSERT_TRUE(session.connect("SLOW1", "1", false));
    EXPECT_EQ(session.state(), SessionState::Identifying) << "a port open at once starts at once";
    EXPECT_STREQ(session.statusCause, "");
}

TEST_F(SlowOpen, DisconnectWhileOpeningLeavesNothingBehind) {
    ASSERT_TRUE(session.connect("SLOW1", "1", false));
    runUntil([] { return false; }, 1'000'000);
    session.disconnect();
    EXPECT_EQ(session.state(), SessionState::Offline);
    runUntil([] { return false; }, 4'000'000);
    EXPECT_EQ(session.state(), SessionState::Offline);
    EXPECT_EQ(SlowPort::bytesWritten, 0);
    EXPECT_EQ(portClosedCalls, 0);
}

namespace {

// A lookup that does not answer until the test lets it, as a name server that does not answer.
std::atomic<bool> lookupReleased{false};
platform::HostAddresses lookUpNever(const platform::NetworkAddress&) {
    while (!lookupReleased.load()) {
        lookupReleased.wait(false);
    }
    platform::HostAddresses none;
    none.problem = "host name not found";
    return none;
}

// The program's port with that lookup in place of the system's.
struct PortWithSilentLookup : platform::Port {
    static PortWithSilentLookup open(std::string_view name, std::uint8_t baud, std::uint8_t parity,
                                     std::uint8_t dataBits, std::uint8_t stopBits) {
        PortWithSilentLookup port;
        static_cast<platform::Port&>(port) =
            platform::Port::open(name, baud, parity, dataBits, stopBits, lookUpNever);
        return port;
    }
};

} // namespace

TEST(NetworkOpen, ALookupThatNeverAnswersHoldsNoPass) {
    lookupReleased = false;
    polling::Session session{platform::portsOf<PortWithSilentLookup>(), nullptr};
    // Connect returns while the lookup is still out (it never answers before the release).
    ASSERT_TRUE(session.connect("tcp://device-server.example:4001", "1", false));
    EXPECT_EQ(session.state(), SessionState::Opening);
    std::int64_t now = 1'000'000;
    for (int i = 0; i < 1000; ++i) {
        session.pass(now, now);
        ASSERT_EQ(session.state(), SessionState::Opening);
        ASSERT_LE(session.nextDue(), now + polling::Session::openPollEvery);
        now += 1000;
    }
    EXPECT_EQ(static_cast<platform::Port&>(session.port()).network().bytesSent(), 0U);
    EXPECT_EQ(session.port().readableDescriptor(), -1) << "no socket before the host is known";
    session.disconnect();
    EXPECT_EQ(session.state(), SessionState::Offline);
    EXPECT_EQ(session.nextDue(), protocol::neverDue);

    lookupReleased = true;
    lookupReleased.notify_all();
}
