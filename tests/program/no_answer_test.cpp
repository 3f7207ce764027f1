// The status box while nothing answers: its text stays the session's status ("CONNECTED" while
// the port is open), and once no answer has come for the session's silenceShownAfter the box
// turns amber with a second line counting the seconds, until the next answer or Disconnect.
#include <functional>
#include <string>

#include "support/program.hpp"

using namespace quarn;
using namespace quarn::test;
using simulator::Fault;
using simulator::FaultSwitch;

namespace {

constexpr std::int64_t shownAfter = polling::Session::silenceShownAfter;

class NoAnswer : public ProgramTest {
protected:
    std::string note() { return panel().statusBox->note(); }
    bool amber() { return panel().statusBox->color() == gui::StatusBox::silentColour; }
    // The box as it is with answers coming: the status alone, on its usual colour.
    bool plain() { return note().empty() && !amber(); }
    std::uint64_t answers() { return window->lineLog.counters.answered(); }
    bool connectAndFill() {
        return connectAndIdentify() && runUntil([this] { return displayFull(); }, 6'000'000);
    }
    void connectTo(const char* address) {
        panel().autoButton->value(0);
        panel().autoButton->do_callback();
        panel().addressInput->value(address);
        connect();
    }
};

struct SilenceCase {
    const char* situation;
    // Brings the device to silence; the moment the first unanswered request goes out follows
    // at once (within a request's time).
    std::function<void()> silence;
    // Ends it: the next thing that clears the warning.
    std::function<void()> end;
};

TEST_F(NoAnswer, TheStatusBoxCountsTheSilenceUntilTheNextAnswer) {
    const auto fault = [this](Fault f) {
        return [this, f] {
            ASSERT_TRUE(connectAndFill());
            device.setFault(FaultSwitch{.fault = f});
        };
    };
    const auto healed = [this] {
        device.setFault(FaultSwitch{});
        const std::uint64_t before = answers();
        ASSERT_TRUE(runUntil([&] { return answers() > before; }, 2'000'000));
        // Cleared in the pass that took the answer.
        EXPECT_TRUE(plain()) << note();
    };
    const SilenceCase cases[] = {
        {"a wrong address (the device listens at 1)", [this] { connectTo("7"); },
         [this] {
             disconnect();
             EXPECT_EQ(status(), "NOT_CONNECTED");
             EXPECT_TRUE(plain()) << note();
         }},
        {"the device stops answering", fault(Fault::NoAnswer), healed},
        {"every answer with a bad CRC", fault(Fault::BadCrc), healed},
        {"every answer from the next address", fault(Fault::WrongAddress), healed},
        {"every answer cut short", fault(Fault::Truncated), healed},
    };
    for (const SilenceCase& c : cases) {
        SCOPED_TRACE(c.situation);
        window.reset();
        device.setFault(FaultSwitch{});
        window = std::make_unique<Program>(portName);
        c.silence();
        const std::int64_t start = VirtualTime::micros;

        // A moment short of the threshold: nothing shown but the status.
        EXPECT_FALSE(runUntil([&] { return !plain(); }, shownAfter - 200'000)) << note();
        EXPECT_EQ(status(), "CONNECTED");
        // Then the warning, first with the threshold's seconds.
        ASSERT_TRUE(runUntil([&] { return !plain(); }, 400'000));
        EXPECT_LE(VirtualTime::micros - start, shownAfter + 200'000);
        EXPECT_EQ(note(), "no answer for " + std::to_string(shownAfter / 1'000'000) + " s");
        EXPECT_TRUE(amber());
        EXPECT_EQ(status(), "CONNECTED") << "the status text stays as it is";

        // Counting up, whole seconds from the first unanswered request.
        runFor(start + 12'500'000 - VirtualTime::micros);
        EXPECT_EQ(note(), "no answer for 12 s");
        EXPECT_TRUE(amber());
        EXPECT_EQ(status(), "CONNECTED");

        c.end();
        runFor(1'000'000);
        EXPECT_TRUE(plain()) << note();
    }
}

// No warning where nothing was left unanswered for long: an idle line with nothing asked, and
// a line on which some answers are spoiled but the others come.
TEST_F(NoAnswer, NoWarningWhileAnswersComeOrNothingIsAsked) {
    const struct {
        const char* situation;
        std::function<void()> setUp;
        bool asking; // requests go on (and most are answered)
    } cases[] = {
        {"refresh off, nothing asked",
         [this] {
             window->values->intervalSlider->value(1.0);
             window->values->intervalSlider->do_callback();
         },
         false},
        {"one answer in three corrupted",
         [this] { device.setFault(FaultSwitch{.fault = Fault::Corrupted, .oneIn = 3}); }, true},
        {"one answer in two 80 ms late (dropped)",
         [this] { device.setFault(FaultSwitch{.fault = Fault::Delay, .oneIn = 2}); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.situation);
        window.reset();
        device.setFault(FaultSwitch{});
        window = std::make_unique<Program>(portName);
        ASSERT_TRUE(connectAndFill());
        c.setUp();
        const std::uint64_t before = answers();
        EXPECT_FALSE(runUntil([&] { return !plain(); }, 20'000'000)) << note();
        EXPECT_EQ(status(), "CONNECTED");
        if (c.asking) {
            EXPECT_GT(answers(), before + 20) << "answers kept coming";
        }
    }
}

} // namespace
