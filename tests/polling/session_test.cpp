// The session without any window: the simulated inverter on a virtual clock, connected,
// identified, polled and disconnected through polling::Session alone (this binary links no FLTK).
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "polling/client.hpp"
#include "polling/register_cache.hpp"
#include "polling/session.hpp"
#include "protocol/due.hpp"
#include "simulator/device.hpp"
#include "simulator/registry.hpp"
#include "simulator/simulated_uart.hpp"
#include "support/virtual_time.hpp"

using namespace quarn;
using polling::Pass;
using polling::SessionState;
using protocol::Request;
using protocol::Response;
using test::VirtualTime;
using Port = simulator::SimulatedUart<VirtualTime>;

namespace {

// The register cache as the session's client of slot 0.
class CacheClient final : public polling::Client {
public:
    polling::RegisterCache& cache;
    explicit CacheClient(polling::RegisterCache& c) : cache(c) {}
    Request tick(bool maySend, const Response& response, const Request& answered,
                 std::int64_t now) override {
        return cache.tick(maySend, response, answered, now);
    }
    std::int64_t nextDue() const override { return cache.nextDue(); }
    std::int64_t nextRequest() const override { return cache.nextRequest(); }
};

// A client that notes each tick and may run code inside it, as a dialog opened by a client's
// tick runs passes of its own.
class ProbeClient final : public polling::Client {
public:
    struct Tick {
        bool maySend;
        bool answered; // an answer came with the tick
    };
    std::vector<Tick> ticks;
    Request ask;                  // put forward whenever allowed, once
    std::function<void()> inTick; // run inside the next tick that may send, once
    Request tick(bool maySend, const Response& response, const Request&, std::int64_t) override {
        ticks.push_back({maySend, !response.isEmpty()});
        if (maySend && inTick) {
            const auto run = std::move(inTick);
            inTick = nullptr;
            run();
        }
        if (maySend && !ask.isEmpty()) {
            const Request asked = ask;
            ask = Request::empty();
            return asked;
        }
        return Request::empty();
    }
    std::int64_t nextDue() const override { return protocol::neverDue; }
    std::int64_t nextRequest() const override { return ask.isEmpty() ? protocol::neverDue : 0; }
};

class SessionRun : public ::testing::Test {
protected:
    static constexpr std::int64_t passMicros = 100;
    static constexpr std::uint64_t clientCount = 2;

    SessionRun() : device({}, VirtualTime::micros), attachment("SIM1", device) {
        session.registerCache.setRequests();
        session.attach(clients);
        device.setFrameLog([this](const simulator::FrameEvent& e) {
            if (e.kind == simulator::FrameKind::Request) {
                ++requestsHeard;
            }
        });
    }

    // One pass every 0.1 ms of virtual time; the wall clock runs a fixed offset ahead.
    bool pass() {
        const bool busy = session.pass(VirtualTime::micros, VirtualTime::micros + wallAhead,
                                       [this](const Pass& p) { passes.push_back(p); });
        VirtualTime::advance(passMicros);
        return busy;
    }
    bool runUntil(const std::function<bool()>& done, std::int64_t micros) {
        for (std::int64_t t = 0; t <= micros && !done(); t += passMicros) {
            pass();
        }
        return done();
    }
    bool cacheHolds(polling::CacheIndex entry) const {
        return session.registerCache[entry].holdsValue();
    }

    static constexpr std::int64_t wallAhead = 3'600'000'000;
    simulator::Device device;
    simulator::Attachment attachment;
    polling::Session<Port> session{clientCount};
    CacheClient cache{session.registerCache};
    ProbeClient probe;
    std::array<polling::Client*, clientCount> clients{&cache, &probe};
    std::vector<Pass> passes;
    int requestsHeard = 0;
};

} // namespace

TEST_F(SessionRun, ConnectsIdentifiesReadsValuesAndDisconnects) {
    EXPECT_EQ(session.state(), SessionState::Offline);
    EXPECT_EQ(session.nextDue(), protocol::neverDue) << "nothing to do while offline";
    ASSERT_TRUE(session.connect("SIM1", "00", true));
    EXPECT_EQ(session.state(), SessionState::Identifying);

    ASSERT_TRUE(runUntil([&] { return session.state() == SessionState::Connected; }, 2'000'000));
    EXPECT_EQ(session.scheduler.address, 1) << "found by the search from 0";
    EXPECT_FALSE(session.autoAddress) << "the search is over";
    EXPECT_STRNE(session.text(0), "");
    EXPECT_STRNE(session.text(2), "");

    ASSERT_TRUE(runUntil([&] { return cacheHolds(polling::DeviceTypeEntry); }, 2'000'000));
    ASSERT_TRUE(runUntil([&] { return cacheHolds(polling::OperatingStateEntry); }, 5'000'000));
    EXPECT_GT(session.lineLog.counters.sent, 3U) << "the line's record counts what went out";

    // Every pass is stamped once with the times it was given and what it saw.
    ASSERT_FALSE(passes.empty());
    const Pass& last = passes.back();
    EXPECT_EQ(last.wallMicros - last.now, wallAhead);
    EXPECT_TRUE(last.connected);
    ASSERT_TRUE(last.deviceType.has_value());
    EXPECT_EQ(*last.deviceType, session.registerCache[polling::DeviceTypeEntry].response.words[0]);
    EXPECT_EQ(session.trends.now, last.wallMicros / 1000) << "trends are stamped in ms";
    EXPECT_EQ(session.lineLog.wallOffset, wallAhead);

    session.disconnect();
    EXPECT_EQ(session.state(), SessionState::Offline);
    pass();
    EXPECT_EQ(session.scheduler.phase, polling::Phase::Offline);
    EXPECT_STREQ(session.text(0), "") << "texts emptied on going offline";
    EXPECT_FALSE(cacheHolds(polling::DeviceTypeEntry)) << "leaving normal operation drops values";
    EXPECT_FALSE(passes.back().connected);
    EXPECT_FALSE(passes.back().deviceType.has_value());
    const int heard = requestsHeard;
    for (int i = 0; i < 1000; ++i) {
        pass();
    }
    EXPECT_EQ(requestsHeard, heard) << "nothing goes out while offline";
}

TEST_F(SessionRun, PortThatDoesNotOpenLeavesTheSessionFailedUntilTheNextAttempt) {
    EXPECT_FALSE(session.connect("NO-SUCH-PORT", "00", true));
    EXPECT_EQ(session.state(), SessionState::Failed);
    EXPECT_LT(session.status, protocol::noPortError);
    EXPECT_FALSE(session.port.isOpen());
    for (int i = 0; i < 100; ++i) {
        pass();
    }
    EXPECT_EQ(requestsHeard, 0);
    EXPECT_EQ(session.scheduler.phase, polling::Phase::Offline);

    ASSERT_TRUE(session.connect("SIM1", "1", false));
    EXPECT_EQ(session.status, protocol::noPortError);
    EXPECT_EQ(session.state(), SessionState::Identifying);
    ASSERT_TRUE(runUntil([&] { return session.state() == SessionState::Connected; }, 2'000'000));
}

TEST_F(SessionRun, TypedAddressWithoutSearchIsTriedAgainAndAgain) {
    ASSERT_TRUE(session.connect("SIM1", "3", false));
    EXPECT_FALSE(runUntil([&] { return session.state() == SessionState::Connected; }, 1'000'000));
    EXPECT_EQ(session.scheduler.address, 3);
    EXPECT_EQ(session.state(), SessionState::Identifying);
}

// A dialog opened inside a client's tick runs passes from its own loop: those are held passes.
// They move the link and tick every other client, never the one whose code is running, and no
// one may send in them while that client itself was allowed to; a pass inside a held pass does
// nothing at all.
TEST_F(SessionRun, PassesFromInsideAClientsTickAreHeld) {
    ASSERT_TRUE(session.connect("SIM1", "1", false));
    ASSERT_TRUE(runUntil([&] { return session.state() == SessionState::Connected; }, 2'000'000));
    ASSERT_TRUE(runUntil([&] { return cacheHolds(polling::OperatingStateEntry); }, 5'000'000));

    std::size_t probeTicksInHeld = 0;
    bool innerRan = false;
    bool cacheWanted = false;
    bool heldMaySend = false;
    probe.inTick = [&] {
        // The cache has a value to read again: it would ask in its turn.
        session.registerCache.invalidate(polling::OperatingStateEntry);
        cacheWanted = session.registerCache.nextRequest() <= VirtualTime::micros;
        const std::size_t before = probe.ticks.size();
        for (int i = 0; i < 20; ++i) {
            VirtualTime::advance(passMicros);
            session.pass(VirtualTime::micros, VirtualTime::micros, [&](const Pass&) {
                innerRan = innerRan || session.pass(VirtualTime::micros, VirtualTime::micros,
                                                    [&](const Pass&) { innerRan = true; });
            });
            heldMaySend = heldMaySend || !session.pendingRequest.isEmpty();
        }
        probeTicksInHeld = probe.ticks.size() - before;
    };
    probe.ask = Request::read(38);
    ASSERT_TRUE(runUntil([&] { return !probe.inTick; }, 2'000'000)) << "the probe had its turn";
    EXPECT_EQ(probeTicksInHeld, 0U) << "the client whose code runs is not ticked again";
    EXPECT_FALSE(innerRan) << "a pass inside a held pass does nothing";
    EXPECT_TRUE(cacheWanted);
    EXPECT_FALSE(heldMaySend) << "the cache may not send while the probe was allowed to";
    // The probe's own request, returned after its dialog, goes out next.
    EXPECT_EQ(session.pendingRequest, Request::read(38));
    ASSERT_TRUE(runUntil([&] { return session.pendingRequest.isEmpty(); }, 100'000));
    EXPECT_EQ(session.scheduler.requestInFlight, Request::read(38));
}
