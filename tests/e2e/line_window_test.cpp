// The line window of the real program on a real display, against ondrix-sim with one answer in
// five corrupted: a click on the status box opens it, rows appear and move, Pause holds them,
// Save writes every exchange, in the order the device heard the requests.
#include <string>
#include <vector>

#include "session.hpp"

using namespace quarn::e2e;
using namespace quarn::e2e::layout;

namespace {

// The line window's own places, in its coordinates.
// Rows below the column titles, inside the line window at its least width (it opens narrowed to
// the room beside the main window).
constexpr Rect lineTable{12, 98, 540, 400};
constexpr Rect pauseButton{10, 520, 100, 30};
constexpr Rect saveButton{230, 520, 100, 30};

class LineWindowRun : public Session {};

std::string hex(const std::vector<std::uint8_t>& bytes) {
    std::string text;
    char pair[4];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(pair, sizeof pair, i == 0 ? "%02X" : " %02X", unsigned{bytes[i]});
        text += pair;
    }
    return text;
}

TEST_F(LineWindowRun, StatusBoxOpensTheLineWindowWhichPausesAndSaves) {
    start({"--type", "battery", "--fault", "corrupt", "--fault-rate", "5"});
    connect();
    ASSERT_TRUE(window.waitShows(statusBox, statusLook("CONNECTED"), 10));
    window.click(statusBox.centre());
    Window line;
    ASSERT_TRUE(line.find("Ondrix \xE2\x80\x93 Line", 10)) << "no window \"Ondrix – Line\"";
    // Below the main window's connection panel, which the next clicks need.
    runTool({"xdotool", "windowmove", std::to_string(line.id()), "0", "440"});
    ASSERT_TRUE(line.find("Ondrix \xE2\x80\x93 Line", 10));

    // Rows appear, and the table moves with them.
    Image before = line.grab(lineTable);
    EXPECT_TRUE(waitFor([&] { return line.grab(lineTable).differences(before, 0) > 0; }, 5))
        << "the table does not move";

    line.click(pauseButton.centre());
    waitFor([] { return false; }, 0.6); // a refresh that was due may still come
    const Image paused = line.grab(lineTable);
    waitFor([] { return false; }, 2);
    EXPECT_EQ(line.grab(lineTable).differences(paused, 0), 0) << "Pause holds the rows";
    saveScreenshot(folder + "/line-window.png");

    // Save: the header, then one line per exchange; the requests in the order the device heard
    // them (the device hears on after the file is written: its log may go further).
    const std::string path = saveThroughDialog(
        Rect{line.origin().x + saveButton.x - window.origin().x,
             line.origin().y + saveButton.y - window.origin().y, saveButton.w, saveButton.h},
        "line.csv", ".csv", "Save the line");
    ASSERT_FALSE(path.empty());
    const std::vector<std::string> lines = linesOf(readFile(path));
    ASSERT_GT(lines.size(), 10U);
    EXPECT_EQ(lines[0], "time;address;what;request;answer;outcome;response time ms");
    std::vector<std::string> requests;
    int failed = 0;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::vector<std::string> cells;
        std::size_t from = 0;
        for (std::size_t at; (at = lines[i].find(';', from)) != std::string::npos; from = at + 1) {
            cells.push_back(lines[i].substr(from, at - from));
        }
        cells.push_back(lines[i].substr(from));
        ASSERT_EQ(cells.size(), 7U) << lines[i];
        if (!cells[3].empty() && cells[5] != "broken off, sent again") {
            requests.push_back(cells[3]);
        }
        failed += cells[5] != "answered" && !cells[3].empty() ? 1 : 0;
    }
    std::vector<std::string> heard;
    for (const LogLine& l : simulator->log()) {
        if (l.direction == "RX" && (l.note == "request" || l.note == "other address")) {
            heard.push_back(hex(l.bytes));
        }
    }
    ASSERT_GE(heard.size(), requests.size());
    heard.resize(requests.size());
    EXPECT_EQ(requests, heard);
    EXPECT_GT(failed, 0) << "one answer in five is corrupted";
}

} // namespace
