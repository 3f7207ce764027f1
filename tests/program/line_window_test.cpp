// The line window in the whole program over the simulated inverter: recording changes nothing
// on the wire, the saved file holds every request the device heard with its outcome, and the
// window shows, pauses and clears as the technician expects.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gui/line/line_window.hpp"
#include "gui/settings_store.hpp"
#include "support/program.hpp"

#include <unistd.h>

using namespace quarn;
using namespace quarn::test;
using simulator::Fault;
using simulator::FaultSwitch;
using simulator::FrameKind;

namespace {

// A frame on the line as the device saw it, its time counted from the run's start.
struct Frame {
    FrameKind kind;
    std::int64_t time;
    std::vector<std::uint8_t> bytes;
    friend bool operator==(const Frame&, const Frame&) = default;
};

std::string hex(const std::vector<std::uint8_t>& bytes) {
    std::string text;
    char pair[4];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(pair, sizeof pair, i == 0 ? "%02X" : " %02X", unsigned{bytes[i]});
        text += pair;
    }
    return text;
}

// One run from a fixed virtual moment: connect, then spoiled answers, noise and late answers,
// then the cable pulled. `recording`: the line window open (else nothing recorded at all).
std::vector<Frame> runScenario(bool recording, const std::string& savePath = "") {
    VirtualTime::micros = 1'800'000'000'000'000;
    const std::int64_t start = VirtualTime::micros;
    simulator::Device device({}, VirtualTime::micros);
    simulator::Attachment attachment("SIM1", device);
    std::vector<Frame> frames;
    device.setFrameLog([&](const simulator::FrameEvent& e) {
        frames.push_back({e.kind, e.time - start, {e.bytes.begin(), e.bytes.end()}});
    });
    auto window = std::make_unique<Program>("SIM1");
    if (recording) {
        window->openLineWindow();
    } else {
        window->session.scheduler.line = nullptr;
        window->session.scheduler.link.observer = nullptr;
    }
    const auto runFor = [&](std::int64_t micros) {
        for (std::int64_t t = 0; t < micros; t += 100) {
            if (!window->poll()) {
                Fl::check();
            }
            VirtualTime::advance(100);
        }
    };
    window->connection->portInput->value("SIM1");
    window->connection->connectButton->do_callback();
    runFor(1'500'000);
    device.setFault(FaultSwitch{.fault = Fault::Corrupted, .oneIn = 4});
    runFor(1'500'000);
    device.setFault(FaultSwitch{.fault = Fault::Noise, .oneIn = 3, .noiseBytes = 5});
    runFor(1'500'000);
    device.setFault(FaultSwitch{.fault = Fault::Delay, .oneIn = 3, .delayMicros = 60000});
    runFor(1'500'000);
    device.setFault(FaultSwitch{.fault = Fault::HangUp, .count = 1});
    runFor(1'000'000);
    if (!savePath.empty()) {
        window->lineWindow->choosePath = [&](const gui::SaveQuestion& q) {
            EXPECT_STREQ(q.purpose, "line-csv");
            EXPECT_EQ(q.presetName.rfind("ondrix-line-", 0), 0U);
            return std::optional<std::string>(savePath);
        };
        window->lineWindow->save();
    }
    return frames;
}

TEST(LineWindowProgram, RecordingLeavesTheFramesAndTheirMomentsAsTheyAre) {
    const std::vector<Frame> without = runScenario(false);
    const std::vector<Frame> with = runScenario(true);
    ASSERT_GT(without.size(), 100U);
    EXPECT_EQ(with, without);
}

TEST(LineWindowProgram, SavedFileHoldsEveryRequestTheDeviceHeardInOrderWithItsOutcome) {
    const std::string path = ::testing::TempDir() + "ondrix-line-test.csv";
    std::remove(path.c_str());
    const std::vector<Frame> frames = runScenario(true, path);
    std::ifstream file(path);
    std::vector<std::vector<std::string>> rows;
    std::string line;
    std::getline(file, line);
    EXPECT_EQ(line, gui::lineCsvHeader);
    while (std::getline(file, line)) {
        std::vector<std::string> cells;
        std::size_t from = 0;
        for (std::size_t at; (at = line.find(';', from)) != std::string::npos; from = at + 1) {
            cells.push_back(line.substr(from, at - from));
        }
        cells.push_back(line.substr(from));
        ASSERT_EQ(cells.size(), 7U) << line;
        rows.push_back(cells);
    }
    // The requests the device heard, each followed by what it did.
    std::vector<std::string> heard;
    std::vector<std::string> expectedOutcome;
    for (const Frame& f : frames) {
        if (f.kind == FrameKind::Request || f.kind == FrameKind::OtherAddress) {
            heard.push_back(hex(f.bytes));
            expectedOutcome.push_back("no answer"); // until an answer is seen
        } else if (f.kind == FrameKind::HangUp && !expectedOutcome.empty()) {
            expectedOutcome.back() = "port failure";
        } else if (f.kind == FrameKind::Answer && !expectedOutcome.empty()) {
            expectedOutcome.back() = "answer";
        }
    }
    std::vector<std::string> saved;
    std::vector<std::string> outcomes;
    for (const auto& cells : rows) {
        if (!cells[3].empty()) {
            saved.push_back(cells[3]);
            outcomes.push_back(cells[5]);
        }
    }
    ASSERT_EQ(saved, heard);
    int failures = 0;
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        SCOPED_TRACE(saved[i]);
        if (expectedOutcome[i] == "answer") {
            // Answered, or one of the spoiled answers' outcomes, never "no answer" when the
            // answer came in time; a late one is no answer.
            EXPECT_NE(outcomes[i], "port failure");
        } else {
            EXPECT_EQ(outcomes[i], expectedOutcome[i]);
        }
        failures += outcomes[i] != "answered" ? 1 : 0;
    }
    EXPECT_GT(failures, 10);
    std::remove(path.c_str());
}

class LineWindowView : public ProgramTest {};

TEST_F(LineWindowView, PauseHoldsTheRowsClearEmptiesThemAndRecordingGoesOn) {
    window->openLineWindow();
    gui::LineWindow& line = *window->lineWindow;
    ASSERT_TRUE(line.shown());
    EXPECT_STREQ(line.label(), "Ondrix \xE2\x80\x93 Line");
    ASSERT_TRUE(connectAndIdentify());
    runFor(500'000);
    const int rows = line.table->rows();
    EXPECT_GT(rows, 3);
    EXPECT_EQ(std::string(line.countersBox->label()).find("Paused"), std::string::npos);
    line.pauseButton->value(1);
    line.pauseButton->do_callback();
    runFor(1'000'000);
    EXPECT_EQ(line.table->rows(), rows);
    EXPECT_GT(static_cast<int>(window->lineLog.size()), rows);
    EXPECT_NE(std::string(line.countersBox->label()).find("Paused"), std::string::npos)
        << line.countersBox->label();
    line.pauseButton->value(0);
    line.pauseButton->do_callback();
    runFor(300'000);
    EXPECT_EQ(std::string(line.countersBox->label()).find("Paused"), std::string::npos)
        << line.countersBox->label();
    // Moving again; at most a quarter of a second behind the record.
    EXPECT_GT(line.table->rows(), rows);
    EXPECT_LE(line.table->rows(), static_cast<int>(window->lineLog.size()));
    // Clear asks first: Cancel keeps every row, Clear empties the log.
    int asked = 0;
    line.confirmClear = [&asked] {
        ++asked;
        return false;
    };
    const int before = line.table->rows();
    line.clearButton->do_callback();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(line.table->rows(), before);
    EXPECT_GT(window->lineLog.counters.sent, 0U);
    line.confirmClear = [&asked] {
        ++asked;
        return true;
    };
    line.clearButton->do_callback();
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(line.table->rows(), 0);
    EXPECT_EQ(window->lineLog.counters.sent, 0U);
    runFor(300'000);
    EXPECT_GT(line.table->rows(), 0);
    // A new Connect starts new counters; the rows stay.
    disconnect();
    runFor(100'000);
    const std::size_t kept = window->lineLog.size();
    ASSERT_TRUE(connectAndIdentify());
    EXPECT_GE(window->lineLog.size(), kept);
    EXPECT_LT(window->lineLog.counters.sent, kept + 5);
}

TEST_F(LineWindowView, RefreshesAtMostFourTimesASecondAndOnlyWhileShown) {
    ASSERT_TRUE(connectAndIdentify());
    EXPECT_EQ(window->viewsNextDue(), protocol::neverDue); // no window yet
    window->openLineWindow();
    gui::LineWindow& line = *window->lineWindow;
    int refreshes = 0;
    std::uint64_t seen = 0;
    for (std::int64_t t = 0; t < 2'000'000; t += passMicros) {
        pass();
        const int shownRows = line.table->rows();
        if (static_cast<std::uint64_t>(shownRows) != seen) {
            ++refreshes;
            seen = static_cast<std::uint64_t>(shownRows);
        }
    }
    EXPECT_GE(refreshes, 6);
    EXPECT_LE(refreshes, 9); // four a second over two seconds, and the first at once
    line.hide();
    EXPECT_EQ(window->viewsNextDue(), protocol::neverDue);
    const int rows = line.table->rows();
    runFor(1'000'000);
    EXPECT_EQ(line.table->rows(), rows);
}

} // namespace

namespace {

TEST_F(LineWindowView, CtrlLAndTheStatusBoxOpenOneLineWindowWhoseTooltipCounts) {
    EXPECT_EQ(window->lineWindow, nullptr);
    Fl::e_keysym = 'l';
    Fl::e_state = FL_CTRL;
    EXPECT_EQ(Fl::handle(FL_KEYBOARD, window.get()), 1);
    ASSERT_NE(window->lineWindow, nullptr);
    EXPECT_TRUE(window->lineWindow->shown());
    gui::LineWindow* first = window->lineWindow;
    first->hide();
    panel().statusBox->do_callback();
    EXPECT_EQ(window->lineWindow, first);
    EXPECT_TRUE(first->shown());

    ASSERT_TRUE(connectAndIdentify());
    runFor(1'100'000);
    const std::string tooltip = panel().statusBox->tooltip();
    EXPECT_EQ(tooltip.rfind("Click for the line window (Ctrl+L)\nsent ", 0), 0U) << tooltip;
    EXPECT_NE(tooltip.find("answered"), std::string::npos);
    EXPECT_NE(tooltip.find("mean response"), std::string::npos);
}

} // namespace

namespace {

// The newest row is in sight: the table scrolled as far as it goes.
bool showsNewestRow(gui::LineTable& table) {
    int top = 0;
    int bottom = 0;
    int left = 0;
    int right = 0;
    table.visible_cells(top, bottom, left, right);
    return table.rows() > 0 && bottom == table.rows() - 1 &&
           table.verticalScrollbar().value() + 1 >= table.verticalScrollbar().maximum();
}

// The user drags the scrollbar to `value` (pixels from the top).
void scrollByHand(gui::LineTable& table, double value) {
    table.verticalScrollbar().value(static_cast<int>(table.verticalScrollbar().clamp(value)));
    table.verticalScrollbar().do_callback();
}

TEST_F(LineWindowView, FollowsTheNewestRowWhateverItsSizeUnlessTheUserScrolledUp) {
    window->openLineWindow();
    gui::LineWindow& line = *window->lineWindow;
    gui::LineTable& table = *line.table;
    ASSERT_TRUE(connectAndIdentify());
    runFor(3'000'000); // more rows than any of the sizes below shows
    ASSERT_TRUE(showsNewestRow(table));
    struct Size {
        const char* name;
        int h;
    };
    const Size sizes[] = {{"450 high", 450},
                          {"made shorter", 384},
                          {"much shorter", 200},
                          {"taller", 700},
                          {"shorter again", 384}};
    for (const Size& s : sizes) {
        SCOPED_TRACE(s.name);
        line.resize(line.x(), line.y(), line.w(), s.h);
        EXPECT_TRUE(showsNewestRow(table)) << "at once";
        const int rows = table.rows();
        runFor(600'000);
        ASSERT_GT(table.rows(), rows);
        EXPECT_TRUE(showsNewestRow(table)) << "with new rows";
    }

    // Scrolled up by the user: the view stands, through new sizes and new rows.
    scrollByHand(table, 0);
    EXPECT_FALSE(table.following);
    for (const int h : {450, 300}) {
        line.resize(line.x(), line.y(), line.w(), h);
        runFor(600'000);
        int top = 0;
        int bottom = 0;
        int left = 0;
        int right = 0;
        table.visible_cells(top, bottom, left, right);
        EXPECT_EQ(top, 0) << h;
        EXPECT_FALSE(showsNewestRow(table)) << h;
    }
    // Back at the bottom by hand: it follows again.
    scrollByHand(table, table.verticalScrollbar().maximum());
    EXPECT_TRUE(table.following);
    runFor(600'000);
    EXPECT_TRUE(showsNewestRow(table));

    // Scrolled up, closed, opened again: a fresh view that follows.
    scrollByHand(table, 0);
    line.hide();
    runFor(300'000);
    window->openLineWindow();
    ASSERT_EQ(window->lineWindow, &line);
    runFor(600'000);
    EXPECT_TRUE(table.following);
    EXPECT_TRUE(showsNewestRow(table));
}

} // namespace

namespace {

// The table's top right below what the window shows above it, its bottom above the buttons.
void expectTableBelow(const gui::LineWindow& line, const Fl_Widget& above, int gap) {
    EXPECT_EQ(line.table->y(), above.y() + above.h() + gap);
    EXPECT_EQ(line.table->y() + line.table->h(), line.pauseButton->y() - 10);
}

TEST_F(LineWindowView, RoundTripsAndTheSuggestedAllowanceAreShownOnlyForANetworkPort) {
    window->openLineWindow();
    gui::LineWindow& line = *window->lineWindow;
    const int tableY = line.table->y();
    const int tableH = line.table->h();
    ASSERT_TRUE(connectAndIdentify());
    runFor(5'000'000);
    // The serial line: the window as it always was.
    EXPECT_FALSE(line.roundTripBox->visible());
    EXPECT_EQ(line.table->y(), tableY);
    EXPECT_EQ(line.table->h(), tableH);
    expectTableBelow(line, *line.countersBox, 8);
    EXPECT_EQ(std::string(line.countersBox->label()).rfind("sent ", 0), 0U);
    EXPECT_FALSE(line.takeButton->visible());

    // The same exchanges as a Connect over the network records them (disconnected, so that the
    // figures stand still while the text is compared with them).
    disconnect();
    runFor(100'000);
    polling::LineLog& log = window->lineLog;
    log.overNetwork = true;
    log.networkAllowance = 500'000;
    ++log.changes;
    runFor(300'000);
    ASSERT_TRUE(line.roundTripBox->visible());
    EXPECT_EQ(line.roundTripBox->y(), line.countersBox->y() + line.countersBox->h() + 4);
    expectTableBelow(line, *line.roundTripBox, 4);
    const polling::RoundTripFigures f = log.roundTrips.figures();
    ASSERT_GE(f.exchanges, polling::RoundTrips::fewestForSuggestion);
    const std::string text = line.roundTripBox->label();
    EXPECT_EQ(text.rfind("round trip ms last ", 0), 0U) << text;
    EXPECT_NE(text.find("allowance now 500 ms\n"), std::string::npos) << text;
    // The simulated device answers within a few ms: the smallest suggestion, one step.
    EXPECT_NE(text.find("\nSuggested allowance 50 ms: 3 \xC3\x97 the 99th percentile of the round "
                        "trip beyond the time on the wire ("),
              std::string::npos)
        << text;
    EXPECT_NE(
        text.find("over the last " + std::to_string(f.exchanges) + " exchanges (0 late answers)"),
        std::string::npos)
        << text;

    EXPECT_TRUE(line.takeButton->visible());
    EXPECT_TRUE(line.takeButton->active());

    // A taller window: the row keeps its height, the table takes the room.
    const int rowH = line.roundTripBox->h();
    line.resize(line.x(), line.y(), line.w(), line.h() + 100);
    EXPECT_EQ(line.roundTripBox->h(), rowH);
    expectTableBelow(line, *line.roundTripBox, 4);

    // A serial port again: the row goes, the table takes its place back.
    log.overNetwork = false;
    ++log.changes;
    runFor(300'000);
    EXPECT_FALSE(line.roundTripBox->visible());
    EXPECT_FALSE(line.takeButton->visible());
    expectTableBelow(line, *line.countersBox, 8);
}

TEST_F(LineWindowView, TheSuggestedAllowanceTakenHoldsAtOnceAndIsKeptForTheNextStart) {
    namespace fs = std::filesystem;
    const std::string folder =
        (fs::temp_directory_path() / ("ondrix-allowance-" + std::to_string(getpid()))).string();
    fs::remove_all(folder);
    fs::create_directories(folder);
    auto store = gui::SettingsStore::inFolder(folder);
    window.reset();
    window = std::make_unique<Program>(portName, store.get());
    EXPECT_EQ(window->session.networkAllowance, 500'000);
    window->openLineWindow();
    gui::LineWindow& line = *window->lineWindow;
    ASSERT_TRUE(connectAndIdentify());
    runFor(5'000'000);
    // The exchanges as over the network, with the allowance a network Connect gives.
    window->lineLog.overNetwork = true;
    window->lineLog.networkAllowance = 500'000;
    window->session.scheduler.link.answerAllowance = 500'000;
    ++window->lineLog.changes;
    runFor(300'000);
    ASSERT_TRUE(line.takeButton->visible());
    ASSERT_TRUE(line.takeButton->active());
    const polling::LineCounters before = window->lineLog.counters;
    line.takeButton->do_callback();
    // The simulated device's answers come within a few ms: the smallest suggestion.
    EXPECT_EQ(window->session.networkAllowance, 50'000);
    EXPECT_EQ(window->session.scheduler.link.answerAllowance, 50'000);
    EXPECT_EQ(gui::SettingsStore::inFolder(folder)->settings().networkAllowanceMs, 50);
    runFor(1'000'000);
    EXPECT_NE(std::string(line.roundTripBox->label()).find("allowance now 50 ms\n"),
              std::string::npos)
        << line.roundTripBox->label();
    EXPECT_FALSE(line.takeButton->active()) << "the suggestion is in use";
    // The device answers as before within the new allowance.
    EXPECT_GT(window->lineLog.counters.answered(), before.answered());
    EXPECT_EQ(window->lineLog.counters.failed(), before.failed());

    window.reset();
    window = std::make_unique<Program>(portName, store.get());
    EXPECT_EQ(window->session.networkAllowance, 50'000) << "kept for the next start";
    window.reset();
    store.reset();
    fs::remove_all(folder);
}

TEST(LineRoundTripText, BeforeEnoughExchangesSaysHowManyItWaitsFor) {
    std::array<char, 512> text{};
    gui::lineRoundTripText(polling::RoundTrips{}.figures(), 500'000, text.data(), text.size());
    EXPECT_STREQ(text.data(), "round trip: no answer yet   allowance now 500 ms\n"
                              "Suggested allowance: after 50 exchanges answered (0 so far)");
    polling::RoundTrips trips;
    for (int i = 0; i < 12; ++i) {
        trips.add({22'604, 2'604, i == 11});
    }
    gui::lineRoundTripText(trips.figures(), 250'000, text.data(), text.size());
    EXPECT_STREQ(text.data(), "round trip ms last 22.6 (on the wire 2.6)   99th percentile 22.6   "
                              "longest 22.6   allowance now 250 ms\n"
                              "Suggested allowance: after 50 exchanges answered (12 so far)");
}

} // namespace
