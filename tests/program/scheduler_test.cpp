// The scheduler alone (the connection panel without the main window) over the simulated
// inverter, pass by pass on the virtual clock.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <FL/Fl_Window.H>

#include "gui/shell/connection.hpp"
#include "simulator/device.hpp"
#include "simulator/registry.hpp"
#include "simulator/simulated_uart.hpp"
#include "support/virtual_time.hpp"

using namespace quarn;
using quarn::protocol::Request;
using quarn::protocol::Response;
using quarn::test::VirtualTime;
using Port = simulator::SimulatedUart<VirtualTime>;
using Panel = gui::Connection;

namespace {

constexpr std::uint64_t clients = 5;

class Scheduler : public ::testing::Test {
protected:
    Scheduler() : device({}, VirtualTime::micros), attachment("SIM1", device) {
        window = std::make_unique<Fl_Window>(800, 200);
        panel = new Panel(10, 10, 680, 130, "SIM1", nullptr, session);
        window->end();
    }
    // One pass of the session (no clients) with `pending` as the request put forward.
    polling::ScheduleResult pass(const Request& pending = {}) {
        session.pendingRequest = pending;
        polling::ScheduleResult r;
        session.pass(VirtualTime::micros, VirtualTime::micros, [&](const polling::Pass& p) {
            r = p.result;
            panel->showPass();
        });
        VirtualTime::advance(100);
        return r;
    }
    // Connects and passes until the client turns begin.
    void identify() {
        panel->connect();
        for (int i = 0; i < 20000 && session.scheduler.slot() >= clients; ++i) {
            pass();
        }
        ASSERT_LT(session.scheduler.slot(), clients);
        // Let the quiet time after the last text run out.
        for (int i = 0; i < 600; ++i) {
            pass();
        }
    }
    // Passes until turn equals `slot` with nothing in flight.
    void waitForTurn(std::uint64_t slot) {
        for (int i = 0; i < 20 && session.scheduler.slot() != slot; ++i) {
            pass();
        }
        ASSERT_EQ(session.scheduler.slot(), slot);
    }

    simulator::Device device;
    simulator::Attachment attachment;
    polling::Session session{platform::portsOf<Port>(), clients};
    std::unique_ptr<Fl_Window> window;
    Panel* panel = nullptr;
};

} // namespace

TEST_F(Scheduler, OfflineGivesNoSlotAndStaysOffline) {
    for (int i = 0; i < 3; ++i) {
        const auto r = pass(Request::read(38));
        EXPECT_EQ(r.slot, clients);
        EXPECT_FALSE(r.taken); // a pending request waits while offline
        EXPECT_FALSE(r.busy);
        EXPECT_TRUE(r.idle);
    }
}

TEST_F(Scheduler, IdleClientTurnsGoRoundOnePerPass) {
    identify();
    waitForTurn(0);
    std::vector<std::uint64_t> slots;
    for (int i = 0; i < 7; ++i) {
        slots.push_back(pass().slot);
    }
    EXPECT_EQ(slots, (std::vector<std::uint64_t>{1, 2, 3, 4, 0, 1, 2}));
}

TEST_F(Scheduler, AnswerInTurnOneWithNothingPendingGivesSlotThree) {
    identify();
    waitForTurn(1);
    const auto sent = pass(Request::read(38));
    ASSERT_TRUE(sent.taken);
    EXPECT_EQ(sent.slot, 1u); // the turn waits for the answer
    EXPECT_FALSE(sent.idle);
    polling::ScheduleResult r;
    for (int i = 0; i < 2000; ++i) {
        r = pass();
        if (!r.answered.isEmpty()) {
            break;
        }
        EXPECT_EQ(r.slot, 1u);
        EXPECT_FALSE(r.idle);
    }
    EXPECT_EQ(r.answered, Request::read(38));
    EXPECT_TRUE(r.response.is(protocol::ResponseType::Value16));
    EXPECT_EQ(r.slot, 3u);
    EXPECT_TRUE(r.idle);
}

TEST_F(Scheduler, PendingRequestWaitsWhileAnotherIsInFlight) {
    identify();
    waitForTurn(2);
    ASSERT_TRUE(pass(Request::read(38)).taken);
    const Request second = Request::read(77);
    polling::ScheduleResult r;
    for (int i = 0; i < 2000; ++i) {
        r = pass(second);
        if (!r.answered.isEmpty()) {
            break;
        }
        EXPECT_FALSE(r.taken);
    }
    // Sent in the very pass in which the first answer arrived.
    EXPECT_EQ(r.answered, Request::read(38));
    EXPECT_TRUE(r.taken);
    EXPECT_EQ(session.scheduler.requestInFlight, second);
    EXPECT_FALSE(r.idle);
}

TEST_F(Scheduler, FailureWithNothingInFlightMovesTheTurnOnByTwo) {
    identify();
    waitForTurn(0);
    // A request put into the link directly that may never be sent fails at once, with nothing
    // in flight. (A stray byte on an idle line is dropped, not failed.)
    session.scheduler.link.submit(Request(protocol::RequestType::Write, 5 | 7u << 16));
    const auto r = pass();
    EXPECT_TRUE(r.answered.isEmpty());
    EXPECT_TRUE(r.response.isEmpty());
    EXPECT_EQ(r.slot, 2u);
}

TEST_F(Scheduler, FailedRequestIsHandedBackWithAnEmptyResponse) {
    identify();
    waitForTurn(3);
    device.setFault(simulator::FaultSwitch{.fault = simulator::Fault::NoAnswer, .count = 1});
    ASSERT_TRUE(pass(Request::read(38)).taken);
    polling::ScheduleResult r;
    for (int i = 0; i < 2000 && r.answered.isEmpty(); ++i) {
        r = pass();
    }
    EXPECT_EQ(r.answered, Request::read(38));
    EXPECT_TRUE(r.response.isEmpty());
    EXPECT_EQ(r.slot, 0u); // 3 + 1 for the failure, + 1 with nothing pending
}

TEST_F(Scheduler, TextOfThirtyTwoCharactersStaysWhole) {
    device.inverter().setText(0, "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345");
    device.inverter().setText(1, "@->&x");
    identify();
    EXPECT_STREQ(panel->text(0), "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345");
    EXPECT_EQ(session.scheduler.texts[0][32], '\0');
    EXPECT_STREQ(panel->text(1), "@->&x");
    EXPECT_STREQ(panel->textBoxes[1]->label(), "@@->&x"); // shown literally
}

TEST_F(Scheduler, EmptyFirstTextNeverIdentifies) {
    device.inverter().setText(0, "");
    panel->connect();
    for (int i = 0; i < 30000; ++i) {
        pass();
    }
    EXPECT_GE(session.scheduler.slot(), clients);
    EXPECT_STREQ(panel->text(0), "");
}

TEST_F(Scheduler, StrayByteOnAnIdleLineIsNoFailure) {
    identify();
    waitForTurn(0);
    session.scheduler.link.rxByte = 0x55;
    session.scheduler.link.rxPending = true;
    const auto r = pass();
    EXPECT_TRUE(r.answered.isEmpty());
    EXPECT_EQ(r.slot, 1u);
    EXPECT_NE(session.scheduler.link.recoverUntil, 0);
}

TEST_F(Scheduler, PendingRequestWaitingOfflineIsSentRightAfterIdentification) {
    const Request waiting = Request::read(77);
    panel->connect();
    polling::ScheduleResult r;
    for (int i = 0; i < 20000 && !r.taken; ++i) {
        r = pass(waiting);
    }
    ASSERT_TRUE(r.taken);
    EXPECT_EQ(session.scheduler.requestInFlight, waiting);
    EXPECT_STRNE(panel->text(2), ""); // taken in the pass that read the third text
}
