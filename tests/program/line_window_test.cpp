// The line window in the whole program over the simulated inverter: recording changes nothing
// on the wire, the saved file holds every request the device heard with its outcome, and the
// window shows, pauses and clears as the technician expects.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "gui/line/line_window.hpp"
#include "support/program.hpp"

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
