// The polling cycle behind FLTK's own modal loops: every drop-down list and menu the program
// opens, its alerts and its question, held open for ten seconds inside the whole program over
// the simulated inverter. Meanwhile the device is asked as often as before, the CSV log keeps
// its interval with every value in every line, and the line's record shows no failure (there
// is none on the wire).
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <FL/Fl.H>
#include <FL/Fl_Window.H>

#include "gui/shell/ondrix.hpp"
#include "simulator/device.hpp"
#include "simulator/registry.hpp"
#include "simulator/simulated_uart.hpp"
#include "support/virtual_time.hpp"

using namespace quarn;
using namespace quarn::test;

namespace {

// The program's clock: virtual, and moved on by a pass's length each time the program reads
// it, as real time goes on while the program works. Inside a modal loop only the program's own
// ticks run passes, so the clock has to move with them, not with a test's pass loop.
struct SteppingTime {
    static constexpr std::int64_t stepMicros = 100;
    static std::int64_t monotonicNow() {
        VirtualTime::advance(stepMicros);
        return VirtualTime::monotonicNow();
    }
    static std::int64_t wallNow() { return VirtualTime::wallNow(); }
};

using Port = simulator::SimulatedUart<VirtualTime>;
using Program = gui::Ondrix<Port, SteppingTime>;

constexpr const char* portName = "SIM1";
constexpr std::int64_t holdMicros = 10'000'000;
constexpr std::int64_t csvInterval = 3'000'000; // the shortest logging interval
// A line comes with the first pass at or after its moment: a few program clock readings later.
constexpr std::int64_t csvLateness = 2'000;

std::vector<std::string> linesOf(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// A menu that is open closes with Escape, an alert or a question with its window.
bool closeModalLoop() {
    if (Fl_Window* menu = Fl::grab()) {
        Fl::e_keysym = FL_Escape;
        menu->handle(FL_KEYBOARD);
        Fl::e_keysym = 0;
        return true;
    }
    if (Fl_Window* modal = Fl::modal()) {
        modal->hide();
        return true;
    }
    return false;
}

// The whole program with the device at the other end of its port, driven by its own cycle.
class ModalRun {
public:
    simulator::Device device{simulator::Config{}, VirtualTime::micros};
    simulator::Attachment attachment{portName, device};
    std::unique_ptr<Program> window;
    std::vector<std::int64_t> requestTimes; // µs: each request the device heard
    std::vector<std::int64_t> csvLineTimes; // µs: each CSV line the program wrote
    std::filesystem::path folder;

    explicit ModalRun(const std::string& name)
        : folder(std::filesystem::path(::testing::TempDir()) / ("ondrix-modal-" + name)) {
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        device.setFrameLog([this](const simulator::FrameEvent& e) {
            if (e.kind == simulator::FrameKind::Request) {
                requestTimes.push_back(VirtualTime::micros);
            }
        });
        window = std::make_unique<Program>(portName);
        // Events already there are handled; the virtual clock does not wait for real time.
        window->longestWait = 0;
    }
    ~ModalRun() {
        window.reset();
        std::filesystem::remove_all(folder);
    }
    ModalRun(const ModalRun&) = delete;
    ModalRun& operator=(const ModalRun&) = delete;

    // One pass of the program's own cycle, its event wait included.
    void pass() {
        window->pass();
        noteCsvLine();
    }
    bool runUntil(const std::function<bool()>& done, std::int64_t micros) {
        const std::int64_t end = VirtualTime::micros + micros;
        while (!done() && VirtualTime::micros < end) {
            pass();
        }
        return done();
    }
    void runFor(std::int64_t micros) {
        runUntil([] { return false; }, micros);
    }
    bool connectAndFill() {
        window->connection->portInput->value(portName);
        window->connection->connectButton->do_callback();
        return runUntil(
            [this] {
                return window->session.scheduler.phase == polling::Phase::ClientTurns &&
                       window->deviceTabHoldsValues();
            },
            10'000'000);
    }
    void startLogging(const std::string& path) {
        window->values->choosePath = [path](const gui::SaveQuestion&) {
            return std::optional<std::string>(path);
        };
        window->values->logButton->do_callback();
    }
    void noteCsvLine() {
        const std::int64_t at = window->csvLogger.lastLineAt();
        if (at > 1 && (csvLineTimes.empty() || csvLineTimes.back() != at)) {
            csvLineTimes.push_back(at);
        }
    }
    int requestsBetween(std::int64_t from, std::int64_t to) const {
        int n = 0;
        for (const std::int64_t t : requestTimes) {
            n += t >= from && t < to ? 1 : 0;
        }
        return n;
    }

    // What happened while a modal loop was held open.
    struct Held {
        bool loopSeen = false;   // a menu or a modal window held the event loop
        std::int64_t opened = 0; // µs
        std::int64_t closed = 0; // µs
    };

    // Calls `open` from inside the program's event wait, as a click or a key would, and closes
    // what it opened as the user would once `holdMicros` have passed on the program's clock.
    // Should the program's clock stand still inside the loop (no pass runs), the loop is closed
    // after a while all the same, so that the test ends and says so.
    Held holdOpen(const std::function<void()>& open) {
        Hand hand{this, &open, Held{}};
        Fl::add_timeout(0.0, opener, &hand);
        while (!hand.done) {
            pass();
        }
        return hand.held;
    }

private:
    struct Hand {
        ModalRun* run;
        const std::function<void()>* open;
        Held held;
        bool done = false;
        std::int64_t lastSeen = 0;
        int stillFor = 0; // hand calls without the clock moving
    };

    static void opener(void* data) {
        auto* hand = static_cast<Hand*>(data);
        hand->held.opened = VirtualTime::micros;
        hand->lastSeen = VirtualTime::micros;
        Fl::add_timeout(0.0, handTick, hand);
        (*hand->open)(); // returns when the loop it opened has closed
        Fl::remove_timeout(handTick, hand);
        hand->held.closed = VirtualTime::micros;
        hand->done = true;
    }

    // Called from inside the modal loop, every time round it.
    static void handTick(void* data) {
        auto* hand = static_cast<Hand*>(data);
        hand->run->noteCsvLine();
        hand->held.loopSeen =
            hand->held.loopSeen || Fl::grab() != nullptr || Fl::modal() != nullptr;
        hand->stillFor = VirtualTime::micros == hand->lastSeen ? hand->stillFor + 1 : 0;
        hand->lastSeen = VirtualTime::micros;
        const bool over =
            VirtualTime::micros - hand->held.opened >= holdMicros || hand->stillFor > 20000;
        if (!(over && closeModalLoop())) {
            Fl::repeat_timeout(0.0, handTick, data);
        }
    }
};

// Sets FLTK's event state to a press of `button` at `x`, `y` in `window`'s coordinates.
void pressAt(Fl_Window& window, int x, int y, int button) {
    Fl::e_x = x;
    Fl::e_y = y;
    Fl::e_x_root = window.x() + x;
    Fl::e_y_root = window.y() + y;
    Fl::e_keysym = FL_Button + button;
    Fl::e_state = 0;
}

// Opens `menu`'s list as a left click on it does.
void clickOpen(Fl_Widget& menu) {
    pressAt(*menu.window(), menu.x() + menu.w() / 2, menu.y() + menu.h() / 2, FL_LEFT_MOUSE);
    menu.handle(FL_PUSH);
}

// A point of the shown device tab outside every element of its panel, in window coordinates.
bool emptySpotOfDeviceTab(const Program& window, int& x, int& y) {
    const Fl_Group* tab = window.shownDeviceTab();
    if (tab == nullptr) {
        return false;
    }
    const Fl_Group* panel = tab->child(0)->as_group();
    for (y = tab->y() + 5; y < tab->y() + tab->h() - 5; y += 5) {
        for (x = tab->x() + 5; x < tab->x() + tab->w() - 5; x += 5) {
            bool onElement = false;
            for (int i = 0; panel != nullptr && i < panel->children(); ++i) {
                const Fl_Widget* c = panel->child(i);
                onElement = onElement || (c->visible() && x >= c->x() && x < c->x() + c->w() &&
                                          y >= c->y() && y < c->y() + c->h());
            }
            if (!onElement) {
                return true;
            }
        }
    }
    return false;
}

// Saves the device's parameter set, then makes the device another unit with one value changed
// and opens the set with that row ticked: Apply asks before it writes.
bool prepareApplyQuestion(ModalRun& run) {
    Program& w = *run.window;
    w.openParameterSetWindow();
    run.pass();
    gui::ParameterSetWindow& sets = *w.parameterSetWindow;
    const std::string path = (run.folder / "unit.par").string();
    sets.askSavePath = [path](const gui::SaveQuestion&) {
        return std::optional<std::string>(path);
    };
    sets.save();
    if (!run.runUntil([&] { return std::filesystem::exists(path); }, 2'000'000)) {
        ADD_FAILURE() << "the parameter set was not saved";
        return false;
    }
    w.connection->disconnectButton->do_callback();
    run.runFor(100'000);
    std::array<std::uint16_t, 16> words{};
    run.device.inverter().read(39, words);
    run.device.inverter().write(39, static_cast<std::uint16_t>(words[0] + 3));
    run.device.inverter().setText(0, "OTHER UNIT");
    if (!run.connectAndFill()) {
        ADD_FAILURE() << "no connection to the other unit";
        return false;
    }
    sets.open(path);
    sets.onlyDifferences->value(1);
    sets.onlyDifferences->do_callback();
    for (std::size_t i = 0; i < sets.shownRows.size(); ++i) {
        sets.toggleTick(i);
    }
    if (sets.tickedCount() == 0) {
        ADD_FAILURE() << "nothing to apply";
        return false;
    }
    return true;
}

struct ModalCase {
    const char* kind;
    // CSV logging runs while it is open (the interval list is closed to changes while logging).
    bool logging;
    // Brings the program to where the user opens it (before the rate is measured).
    std::function<bool(ModalRun&)> prepare;
    // Opens it, as the user's click does; returns when it has been closed.
    std::function<void(ModalRun&)> open;
};

bool noPreparation(ModalRun&) {
    return true;
}

bool openTrendWindow(ModalRun& run) {
    run.window->openTrendWindow(polling::TemperatureEntry);
    run.pass();
    return run.window->trendWindow != nullptr && run.window->trendWindow->removeMenu->active();
}

const ModalCase modalCases[] = {
    {"the CSV interval list", false, noPreparation,
     [](ModalRun& run) { clickOpen(*run.window->values->logIntervalChoice); }},
    {"the trend window's span list", true, openTrendWindow,
     [](ModalRun& run) { clickOpen(*run.window->trendWindow->spanChoice); }},
    {"the trend window's Remove menu", true, openTrendWindow,
     [](ModalRun& run) { clickOpen(*run.window->trendWindow->removeMenu); }},
    {"the device tab's menu", true,
     [](ModalRun& run) {
         Program& w = *run.window;
         w.tabs->value(w.tabGroups[gui::BatteryTab]);
         run.pass();
         return w.shownDeviceTab() != nullptr;
     },
     [](ModalRun& run) {
         int x = 0;
         int y = 0;
         ASSERT_TRUE(emptySpotOfDeviceTab(*run.window, x, y));
         pressAt(*run.window, x, y, FL_RIGHT_MOUSE);
         run.window->handle(FL_PUSH);
     }},
    {"an alert (a file that is no log)", true, openTrendWindow,
     [](ModalRun& run) {
         run.window->trendWindow->openLogFile((run.folder / "no such log.csv").string());
     }},
    {"the alert after a failed write", false, noPreparation,
     [](ModalRun& run) { run.startLogging((run.folder / "no/such/folder/log.csv").string()); }},
    {"the question before applying a parameter set", true, prepareApplyQuestion,
     [](ModalRun& run) { run.window->parameterSetWindow->applyTicked(); }},
};

TEST(ModalLoops, PollingAndLoggingGoOnBehindEveryMenuAlertAndQuestion) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "program tests need an X display (xvfb-run)";
    for (const ModalCase& c : modalCases) {
        SCOPED_TRACE(c.kind);
        ModalRun run(std::to_string(&c - modalCases));
        ASSERT_TRUE(run.connectAndFill());
        ASSERT_TRUE(c.prepare(run));
        const std::string csv = (run.folder / "log.csv").string();
        if (c.logging) {
            run.startLogging(csv);
            ASSERT_TRUE(run.window->csvLogger.logging());
        }
        // The usual rate: ten seconds with nothing open. Failures count from here on (the
        // first request after Connect may meet the device's start).
        const polling::LineCounters& counters = run.window->lineLog.counters;
        const std::uint64_t failedBefore = counters.failed();
        const std::uint64_t lateBefore = counters.count(protocol::ExchangeOutcome::LateAnswer);
        const std::uint64_t strayBefore = counters.count(protocol::ExchangeOutcome::StrayBytes);
        run.runFor(holdMicros);
        const ModalRun::Held held = run.holdOpen([&] { c.open(run); });
        run.runFor(2 * csvInterval);

        EXPECT_TRUE(held.loopSeen) << "nothing held the event loop";
        EXPECT_GE(held.closed - held.opened, holdMicros) << "the program's clock stood still";
        const int before = run.requestsBetween(held.opened - holdMicros, held.opened);
        const int during = run.requestsBetween(held.opened, held.opened + holdMicros);
        EXPECT_GT(before, 20);
        EXPECT_GE(during, before * 9 / 10)
            << before << " requests before, " << during << " while it was open";

        EXPECT_EQ(counters.failed(), failedBefore) << "a failure recorded on a fault-free line";
        EXPECT_EQ(counters.count(protocol::ExchangeOutcome::LateAnswer), lateBefore);
        EXPECT_EQ(counters.count(protocol::ExchangeOutcome::StrayBytes), strayBefore);

        if (c.logging) {
            // Every line at its moment, the ones while it was open included.
            const std::vector<std::int64_t>& at = run.csvLineTimes;
            ASSERT_GE(at.size(), 8U);
            for (std::size_t i = 1; i < at.size(); ++i) {
                EXPECT_GE(at[i] - at[i - 1], csvInterval) << "line " << i;
                EXPECT_LE(at[i] - at[i - 1], csvInterval + csvLateness) << "line " << i;
            }
            // Every value in every line after the first (which may lack values read longer ago
            // than the new logging interval): the value fields are the even ones.
            const std::vector<std::string> lines = linesOf(csv);
            ASSERT_EQ(lines.size(), at.size() + 1); // the header
            for (std::size_t i = 2; i < lines.size(); ++i) {
                std::istringstream fields(lines[i]);
                int n = 0;
                for (std::string field; std::getline(fields, field, ';'); ++n) {
                    EXPECT_TRUE(n % 2 == 1 || !field.empty())
                        << "line " << i << " lacks value " << n / 2 << ": " << lines[i];
                }
                EXPECT_EQ(n, 14) << lines[i];
            }
        }
    }
}

} // namespace
