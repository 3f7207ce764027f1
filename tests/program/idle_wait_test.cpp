// The polling cycle's idle wait: the moment at which the next pass is due in each situation the
// program can be in, and whole runs showing that waking only at those moments (and for bytes
// on the line) puts the same bytes on the wire at the same microseconds as a pass every 0.1 ms.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <unistd.h>

#include "support/program.hpp"

using namespace quarn;
using namespace quarn::test;
using gui::RegisterEditor;
using simulator::Fault;
using simulator::FaultSwitch;

namespace {

constexpr std::int64_t never = std::numeric_limits<std::int64_t>::max();

// ---------------------------------------------------------------------------------------------
// The wake moment, situation by situation.

class WakeTime : public ProgramTest {
protected:
    // Connected, identified, every value and every Battery editor read, refresh off, and the
    // quiet time after the last answer over: nothing is due.
    bool settle() {
        if (!connectAndIdentify()) {
            return false;
        }
        window->values->intervalSlider->value(1.0);
        window->values->intervalSlider->do_callback();
        if (!runUntil([this] { return displayFull(); }, 6'000'000)) {
            return false;
        }
        runFor(200'000);
        return true;
    }
    // Passes at one instant, as many as the scheduler needs to offer every client its turn.
    void passesAt(std::int64_t micros) {
        VirtualTime::micros = micros;
        for (std::uint64_t i = 0; i < gui::clientCount; ++i) {
            window->poll();
        }
    }
    // ProgramTest::pass advances the clock after the pass.
    std::int64_t lastPassTime() const { return VirtualTime::micros - passMicros; }
    // The register cache entry that reads with `request`.
    std::size_t entryOf(const protocol::Request& request) const {
        for (std::size_t i = 0; i < polling::RegisterCache::entryCount; ++i) {
            if (window->registerCache[i].request == request) {
                return i;
            }
        }
        ADD_FAILURE() << "no entry reads with this request";
        return 0;
    }
    static std::string tempPath() {
        return "/tmp/ondrix-wake-" + std::to_string(::getpid()) + ".csv";
    }
};

struct WakeCase {
    const char* situation;
    // Sets the situation up; returns the moment the pass must wake (never: no moment).
    std::function<std::int64_t()> setUp;
    // Observed after passes at a moment: true once the due thing has happened.
    std::function<bool()> happened;
};

TEST_F(WakeTime, EachSituationWakesThePassAtItsMoment) {
    using protocol::Request;
    const std::string csv = tempPath();
    std::int64_t lineBefore = 0;
    std::size_t asked = 0;
    gui::WriteSingle* single = nullptr;
    const WakeCase cases[] = {
        {"nothing in flight and nothing due", [] { return never; }, nullptr},
        {"an answer expected: the link gives up 50 ms after the request's end",
         [&] {
             device.setFault(FaultSwitch{.fault = Fault::NoAnswer});
             press(window->values->getOnceButton);
             EXPECT_TRUE(runUntil([&] { return connection().scheduler.link.codec.awaitsAnswer(); },
                                  100'000));
             asked = entryOf(connection().scheduler.requestInFlight);
             // The request's end token went to the codec in one of the passes that wrote the
             // CRC: the link's 50 ms run from there.
             const std::int64_t wake = window->wakeTime();
             EXPECT_GT(wake, lastPassTime() + 50'000 - 3 * passMicros);
             EXPECT_LE(wake, lastPassTime() + 50'001);
             return wake;
         },
         // The failure reaches the entry that asked.
         [&] { return window->registerCache[asked].lastUpdate == VirtualTime::micros; }},
        {"recovery after a bad answer: the next request waits for 50 ms of quiet on the line",
         [&] {
             device.setFault(FaultSwitch{.fault = Fault::BadCrc});
             press(window->values->getOnceButton);
             EXPECT_TRUE(
                 runUntil([&] { return connection().scheduler.link.recoverUntil != 0; }, 200'000));
             const std::int64_t failed = lastPassTime();
             // The cache asks again at once; the request waits in the link for the line's quiet,
             // counted from the last byte dropped.
             EXPECT_TRUE(runUntil([&] { return !connection().scheduler.requestInFlight.isEmpty(); },
                                  10'000));
             pass(); // the request's first token is made
             EXPECT_TRUE(connection().scheduler.link.txToken.is(protocol::TokenKind::Start));
             const std::int64_t quietUntil = connection().scheduler.link.recoverUntil;
             EXPECT_GE(quietUntil, failed + 50'000);
             EXPECT_LE(quietUntil, failed + 50'000 + 3 * passMicros);
             return quietUntil + 1;
         },
         // The request's first byte goes to the codec.
         [&] { return connection().scheduler.link.codec.state != protocol::CodecState::Idle; }},
        {"cache entry due in 0.7 s",
         [&] {
             polling::CacheEntry& current = window->registerCache[6];
             current.period = 4'000'000; // asked again once older than 1 s
             current.lastUpdate = VirtualTime::micros - 300'000;
             return VirtualTime::micros + 700'001;
         },
         [&] {
             const Request read = window->registerCache[6].request;
             return window->pendingRequest == read ||
                    connection().scheduler.requestInFlight == read;
         }},
        {"editor yellow for another 1.2 s",
         [&] {
             single = window->battery->singles[0];
             RegisterEditor& editor = *single->editor;
             const double step = editor.spinner->step();
             const double up = editor.model.deviceValue + step;
             editor.spinner->value(
                 up <= editor.spinner->maximum() ? up : editor.model.deviceValue - step);
             editor.spinner->do_callback();
             pass();
             single->sendButton->arrowButton->do_callback();
             EXPECT_TRUE(
                 runUntil([&] { return editor.model.state == RegisterEditor::Feedback; }, 200'000));
             EXPECT_EQ(editor.colourBox->color(), gui::editorColours[gui::Yellow]);
             const std::int64_t acknowledged = lastPassTime();
             runFor(800'000);
             EXPECT_EQ(editor.model.state, RegisterEditor::Feedback);
             return acknowledged + 2'000'001;
         },
         [&] { return single->editor->model.state != RegisterEditor::Feedback; }},
        {"a CSV line due one logging interval after the last",
         [&] {
             window->values->choosePath =
                 [csv](const gui::SaveQuestion&) -> std::optional<std::string> { return csv; };
             press(window->values->logButton);
             pass(); // the first line at once
             // Logging shortens the periods of some live entries; here only the log counts.
             for (polling::CacheEntry& e : window->registerCache.entries) {
                 e.period = protocol::neverDue;
             }
             runFor(1'000'000);
             lineBefore = window->csvLogger.lastLineAt();
             EXPECT_NE(window->csvLogger.intervalMicros(), protocol::neverDue);
             return lineBefore + window->csvLogger.intervalMicros() + 1;
         },
         [&] { return window->csvLogger.lastLineAt() != lineBefore; }},
    };
    for (const WakeCase& c : cases) {
        SCOPED_TRACE(c.situation);
        TearDown();
        device.setFault(FaultSwitch{});
        SetUp();
        ASSERT_TRUE(settle());
        ASSERT_EQ(window->wakeTime(), never) << "settled";
        const std::int64_t expected = c.setUp();
        EXPECT_EQ(window->wakeTime(), expected);
        if (c.happened && expected != never) {
            passesAt(expected - 1);
            EXPECT_FALSE(c.happened()) << "a microsecond early";
            passesAt(expected);
            EXPECT_TRUE(c.happened()) << "at the moment";
        }
        std::remove(csv.c_str());
    }
}

// While the link is down nothing waits for a turn: a stored command, empty cache entries and
// enabled editors do not keep the cycle from sleeping.
TEST_F(WakeTime, NothingIsDueWhileDisconnected) {
    window->commands->sendButtons[gui::Commands::ResetRow]->do_callback();
    runFor(100'000);
    EXPECT_FALSE(window->commands->command.stored.isEmpty());
    EXPECT_EQ(window->wakeTime(), never);
    ASSERT_TRUE(connectAndIdentify());
    runUntil([this] { return allEntriesHoldValues(); }, 6'000'000);
    device.setFault(FaultSwitch{.fault = Fault::HangUp});
    ASSERT_TRUE(runUntil([this] { return !connection().port().isOpen(); }, 1'000'000));
    runFor(1000);
    EXPECT_EQ(window->wakeTime(), never);
}

// ---------------------------------------------------------------------------------------------
// Whole runs, waking every 0.1 ms and waking only when due.

enum class Waking { EveryPass, WhenDue };

// What the device saw and sent, with the times the simulator gives its frames, and the times of
// the CSV lines.
struct Seen {
    simulator::FrameKind kind;
    std::int64_t time;
    std::vector<std::uint8_t> bytes;
    bool operator==(const Seen&) const = default;
};

class ProgramRun {
public:
    static constexpr std::int64_t passMicros = 100;
    static constexpr std::int64_t start = 1'700'000'000'000'000;
    static constexpr const char* portName = "WAKE1";

    ProgramRun(Waking w, simulator::Config config)
        : waking(w), device((VirtualTime::micros = start, config), start),
          attachment(portName, device) {
        device.setFrameLog([this](const simulator::FrameEvent& e) {
            seen.push_back({e.kind, e.time, {e.bytes.begin(), e.bytes.end()}});
        });
        window = std::make_unique<Program>(portName);
        window->longestWait = 0;
    }

    // Passes until `until` (on the 0.1 ms grid from `start`). Every pass lands on the grid.
    void runTo(std::int64_t until) {
        while (VirtualTime::micros < until) {
            pass(until);
        }
    }
    void runFor(std::int64_t micros) { runTo(VirtualTime::micros + micros); }
    std::int64_t now() const { return VirtualTime::micros; }

    void finish() {
        device.advance(VirtualTime::micros);
        window.reset();
    }

    Waking waking;
    simulator::Device device;
    simulator::Attachment attachment;
    std::unique_ptr<Program> window;
    std::vector<Seen> seen;
    std::vector<std::int64_t> logLines;
    long passes = 0;
    long extraPasses = 0; // turn-keeping passes of the WhenDue run
    bool extraPassMoved = false;

private:
    void pass(std::int64_t until) {
        const std::int64_t lastLog = window->csvLogger.lastLineAt();
        const bool busy = window->poll();
        ++passes;
        if (window->csvLogger.lastLineAt() != lastLog) {
            logLines.push_back(window->csvLogger.lastLineAt());
        }
        if (!busy) {
            Fl::check();
        }
        std::int64_t steps = 1;
        if (!busy && waking == Waking::WhenDue) {
            // A byte on the line ends the wait only while the link reads the port (FLTK watches
            // the descriptor only then).
            const std::int64_t line =
                window->session.scheduler.link.paused
                    ? never
                    : static_cast<const SimulatedPort&>(window->session.port()).nextActivity();
            const std::int64_t wake = std::min(window->wakeTime(), line);
            const std::int64_t target = std::min(until, wake);
            if (target > VirtualTime::micros) {
                steps = std::max<std::int64_t>(1, (target - VirtualTime::micros + passMicros - 1) /
                                                      passMicros);
            }
            // The scheduler hands the turn on in every idle pass, so which client holds it at a
            // later moment depends on how many passes there were (in the real program a matter
            // of chance). The run makes up the skipped passes' count modulo clientCount here,
            // at the instant of the pass just made, where nothing new can be due, so that both
            // runs hold the turn at the same slot when the next pass comes.
            for (std::int64_t k = 0; k < (steps - 1) % std::int64_t{gui::clientCount}; ++k) {
                extraPassMoved = window->poll() || extraPassMoved;
                ++extraPasses;
            }
        }
        VirtualTime::advance(steps * passMicros);
    }
};

struct Scenario {
    const char* name;
    simulator::Config config;
    std::function<void(ProgramRun&)> drive;
};

std::string describe(const Seen& s) {
    std::string text = std::string(simulator::frameKindName(s.kind)) + " at +" +
                       std::to_string(s.time - ProgramRun::start) + " us:";
    for (std::uint8_t b : s.bytes) {
        char hex[4];
        std::snprintf(hex, sizeof hex, " %02X", b);
        text += hex;
    }
    return text;
}

void connect(ProgramRun& run) {
    run.window->connection->portInput->value(ProgramRun::portName);
    run.window->connection->connectButton->do_callback();
}

TEST(IdleWait, WakingOnlyWhenDueGivesTheSameWireBytesAtTheSameTimes) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "program tests need an X display (xvfb-run)";
    const std::string csv = "/tmp/ondrix-wake-run-" + std::to_string(::getpid()) + ".csv";
    const Scenario scenarios[] = {
        {"connect, fill and refresh at 3 s with CSV logging",
         {},
         [&](ProgramRun& run) {
             connect(run);
             run.runFor(6'000'000);
             run.window->values->choosePath =
                 [&](const gui::SaveQuestion&) -> std::optional<std::string> { return csv; };
             run.window->values->logButton->do_callback();
             run.runFor(10'000'000);
         }},
        {"automatic address search finds the device at 7",
         {.address = 7},
         [](ProgramRun& run) {
             connect(run);
             run.runFor(5'000'000);
         }},
        {"one answer in four corrupted, refresh off",
         {},
         [](ProgramRun& run) {
             connect(run);
             run.window->values->intervalSlider->value(1.0);
             run.window->values->intervalSlider->do_callback();
             run.device.setFault(FaultSwitch{.fault = Fault::Corrupted, .oneIn = 4});
             run.runFor(6'000'000);
             run.window->values->getOnceButton->do_callback();
             run.runFor(3'000'000);
         }},
        {"a parameter written: yellow 2 s, then read back; a command; the cable pulled",
         {},
         [](ProgramRun& run) {
             connect(run);
             run.runFor(6'000'000);
             gui::WriteSingle& single = *run.window->battery->singles[0];
             single.editor->spinner->value(single.editor->model.deviceValue + 1.0);
             single.editor->spinner->do_callback();
             run.runFor(ProgramRun::passMicros);
             single.sendButton->arrowButton->do_callback();
             run.runFor(3'000'000);
             run.window->commands->sendButtons[gui::Commands::EepromRow]->do_callback();
             run.runFor(1'000'000);
             run.device.setFault(FaultSwitch{.fault = Fault::HangUp});
             run.runFor(2'000'000);
         }},
    };
    for (const Scenario& s : scenarios) {
        SCOPED_TRACE(s.name);
        ProgramRun every(Waking::EveryPass, s.config);
        s.drive(every);
        every.finish();
        std::remove(csv.c_str());
        ProgramRun due(Waking::WhenDue, s.config);
        s.drive(due);
        due.finish();
        std::remove(csv.c_str());

        ASSERT_GT(every.seen.size(), 10u);
        EXPECT_EQ(every.seen.size(), due.seen.size());
        const std::size_t n = std::min(every.seen.size(), due.seen.size());
        for (std::size_t i = 0; i < n; ++i) {
            ASSERT_EQ(every.seen[i], due.seen[i])
                << "frame " << i << "\n  every pass: " << describe(every.seen[i])
                << "\n  when due:   " << describe(due.seen[i]);
        }
        EXPECT_EQ(every.logLines, due.logLines);
        EXPECT_FALSE(due.extraPassMoved) << "a turn-keeping pass found something due";
        // The point of it all: far fewer passes.
        EXPECT_LT(due.passes + due.extraPasses, every.passes / 3)
            << every.passes << " passes against " << due.passes << " + " << due.extraPasses;
        std::printf("[ %s ] every 0.1 ms: %ld passes; when due: %ld passes + %ld turn-keeping\n",
                    s.name, every.passes, due.passes, due.extraPasses);
    }
}

} // namespace
