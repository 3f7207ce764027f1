// The scheduler's phases without a window: the plain scheduler over the simulated inverter,
// pass by pass on the virtual clock, with the port state kept the way the connection panel
// keeps it.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/uart.hpp"
#include "polling/scheduler.hpp"
#include "simulator/device.hpp"
#include "simulator/registry.hpp"
#include "simulator/simulated_uart.hpp"
#include "support/virtual_time.hpp"

using namespace quarn;
using polling::Phase;
using quarn::protocol::Request;
using quarn::test::VirtualTime;
using Port = simulator::SimulatedUart<VirtualTime>;

namespace {

constexpr std::uint64_t clients = 5;

// What the passes of one run showed.
struct Seen {
    std::vector<Phase> phases;           // each phase once, in the order entered
    std::vector<std::uint8_t> addresses; // the address after each reported address change
    int searchOver = 0;
};

class SchedulerPhases : public ::testing::Test {
protected:
    SchedulerPhases()
        : device({.address = 7}, VirtualTime::micros), attachment("SIM1", device),
          scheduler(
              &port, [this] { shownError = port.error; }, clients) {}

    // Opens the port and starts the identification at `address`.
    void connect(std::uint8_t address) {
        port = Port::open("SIM1", platform::baud57600, platform::parityNone, platform::dataBits8,
                          platform::stopBits1);
        ASSERT_TRUE(port.isOpen());
        shownError = port.error;
        scheduler.start(address);
        seen = Seen{};
        seen.phases.push_back(scheduler.phase);
    }
    // The port is open, or has just failed and the failure has not yet been shown.
    bool linkActive() const {
        return (port.isOpen() || port.error < protocol::noPortError) &&
               shownError >= protocol::noPortError;
    }
    polling::SchedulerStep pass(bool search) {
        const polling::SchedulerStep s =
            scheduler.step(Request::empty(), VirtualTime::micros, linkActive(), search);
        VirtualTime::advance(100);
        if (scheduler.phase != seen.phases.back()) {
            seen.phases.push_back(scheduler.phase);
        }
        if (s.addressChanged) {
            seen.addresses.push_back(scheduler.address);
        }
        seen.searchOver += s.searchOver ? 1 : 0;
        EXPECT_EQ(s.result.slot, scheduler.slot());
        return s;
    }
    // Passes until `phase` is reached (bounded); true when it was.
    bool runUntil(Phase phase, bool search, int passes = 40000) {
        for (int i = 0; i < passes && scheduler.phase != phase; ++i) {
            pass(search);
        }
        return scheduler.phase == phase;
    }

    simulator::Device device;
    simulator::Attachment attachment;
    Port port;
    std::uint8_t shownError = protocol::noPortError;
    polling::Scheduler scheduler;
    Seen seen;
};

} // namespace

TEST_F(SchedulerPhases, IdentificationWalksTheThreeTextsThenGivesClientTurns) {
    device.inverter().setText(0, "first");
    device.inverter().setText(1, "second");
    device.inverter().setText(3, "third");
    EXPECT_EQ(scheduler.phase, Phase::Offline);
    EXPECT_EQ(scheduler.slot(), clients);
    connect(7);
    std::vector<std::vector<bool>> changes; // the texts each pass changed, when it changed any
    for (int i = 0; i < 40000 && scheduler.phase != Phase::ClientTurns; ++i) {
        const Phase before = scheduler.phase;
        const polling::SchedulerStep s = pass(true);
        if (before != Phase::ClientTurns) {
            EXPECT_TRUE(s.result.answered.isEmpty()) << "identification answers are not shared";
        }
        if (s.textChanged[0] || s.textChanged[1] || s.textChanged[2]) {
            changes.push_back({s.textChanged[0], s.textChanged[1], s.textChanged[2]});
        }
    }
    EXPECT_EQ(seen.phases,
              (std::vector<Phase>{Phase::Text1, Phase::Text2, Phase::Text3, Phase::ClientTurns}));
    EXPECT_EQ(changes, (std::vector<std::vector<bool>>{
                           {true, false, false}, {false, true, false}, {false, false, true}}));
    EXPECT_STREQ(scheduler.texts[0].data(), "first");
    EXPECT_STREQ(scheduler.texts[1].data(), "second");
    EXPECT_STREQ(scheduler.texts[2].data(), "third");
    EXPECT_EQ(seen.searchOver, 1);
    EXPECT_TRUE(seen.addresses.empty());
    EXPECT_LT(scheduler.slot(), clients);
}

// Only a failed attempt at text 1 moves the address on, and only with the search on.
TEST_F(SchedulerPhases, FailedFirstTextStepsTheAddressByOneOnlyWithTheSearchOn) {
    struct Case {
        const char* name;
        bool search;
        std::vector<std::uint8_t> addresses;
    };
    const Case cases[] = {
        {"search on: 5, 6, then the device at 7", true, {6, 7}},
        {"search off: asks 5 again and again", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        connect(5);
        const bool identified = runUntil(Phase::ClientTurns, c.search, 20000);
        EXPECT_EQ(identified, c.search);
        EXPECT_EQ(seen.addresses, c.addresses);
        EXPECT_EQ(scheduler.address, c.search ? 7 : 5);
        // Every restart goes back to text 1: nothing beyond it was reached without the device.
        if (!c.search) {
            EXPECT_EQ(seen.phases, std::vector<Phase>{Phase::Text1});
        }
        port.close();
        port.error = protocol::noPortError;
        runUntil(Phase::Offline, c.search, 2);
        VirtualTime::advance(1'000'000);
    }
}

// A failed step of the identification is asked again, not the identification from text 1: the
// texts read so far stay, and the address stays where the device was found.
TEST_F(SchedulerPhases, AFailedTextIsAskedAgainAtTheSameAddress) {
    struct Case {
        const char* name;
        Phase failsIn;
        simulator::Fault fault;
    };
    const Case cases[] = {
        {"text 2 unanswered", Phase::Text2, simulator::Fault::NoAnswer},
        {"text 3 with a bad CRC", Phase::Text3, simulator::Fault::BadCrc},
        {"text 2 cut short", Phase::Text2, simulator::Fault::Truncated},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        connect(7);
        ASSERT_TRUE(runUntil(c.failsIn, true));
        const std::uint32_t faultsBefore = device.faultsInjected();
        device.setFault(simulator::FaultSwitch{.fault = c.fault, .count = 1});
        ASSERT_TRUE(runUntil(Phase::ClientTurns, true));
        EXPECT_EQ(seen.phases, (std::vector<Phase>{Phase::Text1, Phase::Text2, Phase::Text3,
                                                   Phase::ClientTurns}));
        EXPECT_TRUE(seen.addresses.empty());
        EXPECT_EQ(scheduler.address, 7);
        EXPECT_EQ(device.faultsInjected() - faultsBefore, 1U);
        device.setFault(simulator::FaultSwitch{});
        port.close();
        port.error = protocol::noPortError;
        runUntil(Phase::Offline, true, 2);
        VirtualTime::advance(1'000'000);
    }
}

// A port whose every third answer has one bit of its fourth byte flipped, as noise on the line
// does: the link sees a bad CRC.
class EveryThirdAnswerSpoiled : public platform::DevicePort {
public:
    Port inner;
    int answers = 0; // answers begun, this one included; the count starts at `offset`

    explicit EveryThirdAnswerSpoiled(int offset) : answers(offset) {}
    bool write(std::uint8_t byte) {
        wrote = true;
        const bool ok = inner.write(byte);
        error = inner.error;
        return ok;
    }
    std::optional<std::uint8_t> read() {
        std::optional<std::uint8_t> byte = inner.read();
        error = inner.error;
        if (!byte) {
            return byte;
        }
        if (wrote) { // the first byte after a request: a new answer
            wrote = false;
            ++answers;
            inAnswer = 0;
        } else {
            ++inAnswer;
        }
        if (answers % 3 == 0 && inAnswer == 3) {
            *byte ^= 0x10;
        }
        return byte;
    }
    bool isOpen() const override { return inner.isOpen(); }
    void close() override { inner.close(); }

private:
    bool wrote = false;
    int inAnswer = 0;
};

// On a line that spoils every third answer the identification ends, at the device's address:
// a spoiled answer is something at the address, so the search stays there and asks again, while
// a silent address is still passed by.
TEST(NoisyLine, IdentificationEndsWithEveryThirdAnswerSpoiled) {
    struct Case {
        const char* name;
        std::uint8_t firstAddress;
        bool search;
        int offset; // which answer is spoiled first: the third, second or first
    };
    const Case cases[] = {
        {"at the address, text 3 spoiled first", 7, false, 0},
        {"at the address, text 2 spoiled first", 7, false, 1},
        {"searching from 5, text 1 spoiled first", 5, true, 2},
        {"searching from 7, text 3 spoiled first", 7, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        simulator::Device device({.address = 7}, VirtualTime::micros);
        device.inverter().setText(0, "NOISY-MAKER");
        device.inverter().setText(3, "NOISY-SERIAL");
        simulator::Attachment attachment("SIM-NOISY", device);
        EveryThirdAnswerSpoiled port(c.offset);
        port.inner = Port::open("SIM-NOISY", platform::baud57600, platform::parityNone,
                                platform::dataBits8, platform::stopBits1);
        ASSERT_TRUE(port.isOpen());
        polling::Scheduler scheduler(&port, nullptr, clients);
        scheduler.start(c.firstAddress);
        int passes = 0;
        for (; passes < 200000 && scheduler.phase != Phase::ClientTurns; ++passes) {
            scheduler.step(Request::empty(), VirtualTime::micros, true, c.search);
            VirtualTime::advance(100);
        }
        EXPECT_EQ(scheduler.phase, Phase::ClientTurns) << "after " << port.answers << " answers";
        EXPECT_EQ(scheduler.address, 7);
        EXPECT_GE(port.answers, 4) << "a spoiled answer came";
        EXPECT_STREQ(scheduler.texts[0].data(), "NOISY-MAKER");
        EXPECT_STREQ(scheduler.texts[2].data(), "NOISY-SERIAL");
    }
}

// A unit that answers, but never well, does not hold the address search: after a few spoiled
// attempts at text 1 the search moves on, as past an address where nothing answers.
TEST_F(SchedulerPhases, ASearchMovesOnPastAUnitThatNeverAnswersWell) {
    connect(7);
    const std::uint32_t faultsBefore = device.faultsInjected();
    device.setFault(simulator::FaultSwitch{.fault = simulator::Fault::BadCrc});
    for (int i = 0; i < 40000 && seen.addresses.empty(); ++i) {
        pass(true);
    }
    EXPECT_EQ(seen.addresses, std::vector<std::uint8_t>{8});
    EXPECT_EQ(device.faultsInjected() - faultsBefore,
              static_cast<std::uint32_t>(polling::Scheduler::maxSpoiledAtAddress));
    device.setFault(simulator::FaultSwitch{});
}

TEST_F(SchedulerPhases, PortFailureGoesOfflineWithoutMovingTheAddress) {
    connect(7);
    ASSERT_TRUE(runUntil(Phase::Text2, true));
    device.setFault(simulator::FaultSwitch{.fault = simulator::Fault::HangUp});
    ASSERT_TRUE(runUntil(Phase::Offline, true));
    EXPECT_EQ(port.error, platform::READ_FAILED);
    EXPECT_EQ(shownError, platform::READ_FAILED);
    EXPECT_EQ(seen.phases, (std::vector<Phase>{Phase::Text1, Phase::Text2, Phase::Offline}));
    EXPECT_TRUE(seen.addresses.empty());
    EXPECT_EQ(scheduler.address, 7);
    EXPECT_STREQ(scheduler.texts[0].data(), ""); // offline empties the texts read so far
    // Offline stays offline and asks for nothing.
    const polling::SchedulerStep s = pass(true);
    EXPECT_EQ(s.result.slot, clients);
    EXPECT_FALSE(s.result.busy);
    EXPECT_FALSE(s.textChanged[0]);
    EXPECT_TRUE(scheduler.link.transmitRequest.isEmpty());
}
