// Its own binary: the bench's allocation counter replaces operator new for the whole process.
// A link lost and restored allocates nothing in the passes once the session has grown: the
// attempts to open the port, the identification, the version and the events.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include "allocation_counter.hpp"
#include "polling/link_events.hpp"
#include "polling/live_values.hpp"
#include "session/session.hpp"
#include "simulator/device.hpp"
#include "simulator/registry.hpp"
#include "simulator/simulated_uart.hpp"
#include "support/virtual_time.hpp"

using namespace quarn;
using test::VirtualTime;
using Port = simulator::SimulatedUart<VirtualTime>;

namespace {

constexpr const char* portName = "SIM-ALLOC";

TEST(ReconnectAllocation, AnOutageAndTheReturnAllocateNothingOnceGrown) {
    simulator::Device device({}, VirtualTime::micros);
    simulator::Attachment attachment(portName, device);
    polling::Session session{platform::portsOf<Port>(), nullptr};
    session.reconnect = true;
    int events = 0;
    session.linkEvent = [&](polling::LinkEvent, std::string_view, std::int64_t) { ++events; };
    polling::applyRefreshPeriods(session.registerCache, 3'000'000, 3'000'000);

    std::uint64_t counted = 0;
    // Passes every 0.1 ms for `micros`, counting what they allocate.
    const auto run = [&](std::int64_t micros, const std::function<bool()>& done) {
        const std::uint64_t before = bench::allocations.load();
        for (std::int64_t t = 0; t < micros && !done(); t += 100) {
            session.pass(VirtualTime::micros, VirtualTime::wallNow() / 1000);
            VirtualTime::advance(100);
        }
        counted += bench::allocations.load() - before;
    };
    const auto connected = [&] { return session.state() == polling::SessionState::Connected; };
    const auto never = [] { return false; };

    ASSERT_TRUE(session.connect(portName, "1", false));
    run(2'000'000, connected);
    ASSERT_TRUE(connected());
    run(5'000'000, never);
    for (int cycle = 0; cycle < 3; ++cycle) {
        SCOPED_TRACE(cycle);
        counted = 0;
        simulator::detach(portName);
        run(2'500'000, never);
        EXPECT_EQ(session.state(), polling::SessionState::Reconnecting);
        simulator::attach(portName, device);
        run(2'000'000, connected);
        ASSERT_TRUE(connected());
        run(3'000'000, never);
        if (cycle > 0) { // the first outage may grow what it uses for the first time
            EXPECT_EQ(counted, 0U);
        }
    }
    EXPECT_EQ(events, 2 + 3 * 3)
        << "connected and identified at Connect; lost, reconnecting, identified";
}

} // namespace
