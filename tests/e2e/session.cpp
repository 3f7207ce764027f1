/*
 * Builds the expected looks of the program's widgets and runs the technician's steps for the
 * Session fixture, driving `window` and checking the outcome against the simulator's state, log
 * and exchanges. Each step uses the `window`, `simulator`, `program` and `folder` that the fixture
 * has already set up. `connect` must come before `expectIdentified`, and `readoutsFilled` is
 * usually polled through `waitFor`. The save steps find the chosen file by comparing directory
 * listings taken before and after the dialog. `closeWindow` ends the session, since it waits for
 * the program to exit.
 */
#include "session.hpp"

#include <chrono>
#include <filesystem>
#include <regex>

namespace quarn::e2e {

namespace fs = std::filesystem;
using namespace layout;

// Sized to the whole status box, so every pixel of the box is compared, not just the text.
Look statusLook(const std::string& text) {
    return {.kind = Look::Box, .w = statusBox.w, .h = statusBox.h, .text = text};
}

Look identificationLook(int i, const std::string& text) {
    const Rect box = identificationBox(i);
    return {.kind = Look::Box, .w = box.w, .h = box.h, .text = text};
}

Look buttonLook(Rect button, const std::string& label, bool active) {
    return {.kind = Look::Button, .w = button.w, .h = button.h, .text = label, .active = active};
}

// Expects the text right-aligned inside the read-out's text area, not the whole read-out.
Look readoutLook(const Readout& readout, const std::string& text) {
    const Rect area = readout.text();
    return {.kind = Look::Box,
            .w = area.w,
            .h = area.h,
            .text = text,
            .align = static_cast<Fl_Align>(FL_ALIGN_RIGHT | FL_ALIGN_INSIDE)};
}

// A spinner is compared by its value, step and range; it has no text.
Look spinnerLook(const Editor& editor, double value, double step, double minimum, double maximum) {
    const Rect area = editor.spinner();
    return {.kind = Look::Spinner,
            .w = area.w,
            .h = area.h,
            .text = {},
            .value = value,
            .step = step,
            .minimum = minimum,
            .maximum = maximum};
}

// The four scale factors are the device words 15, 27, 13 and 25, read as signed 16-bit numbers, so
// a word of 0xFFFF gives a factor of -1.
Scales Session::scales(const State& state) const {
    const auto factor = [&](int index) { return static_cast<std::int16_t>(word(state, index)); };
    return {factor(15), factor(27), factor(13), factor(25)};
}

void Session::connect() const {
    window.typeInto(portInput.centre(), simulator->port());
    window.click(connectButton.centre());
}

void Session::expectIdentified(const State& state, double seconds) {
    EXPECT_TRUE(window.waitShows(statusBox, statusLook("CONNECTED"), seconds))
        << "status box: " << window.differencesFrom(statusBox, statusLook("CONNECTED"))
        << " pixels differ from CONNECTED";
    // The third box shows text 3, not text 2; text 2 is checked among the statics instead.
    const int indices[3] = {0, 1, 3};
    for (int i = 0; i < 3; ++i) {
        const Look look = identificationLook(i, text(state, indices[i]));
        EXPECT_TRUE(window.waitShows(identificationBox(i), look, seconds))
            << "identification text " << i + 1 << " should be \"" << look.text << "\"";
    }
    // The buttons are checked once, without waiting, because by now the status box has already
    // matched CONNECTED.
    EXPECT_TRUE(window.shows(connectButton, buttonLook(connectButton, "Connect", false)))
        << "Connect is inactive while connected";
    EXPECT_TRUE(window.shows(disconnectButton, buttonLook(disconnectButton, "Disconnect")))
        << "Disconnect is active while connected";
}

// A field counts as filled only when its pixel is exactly readoutGreen. With all=false, every
// read-out must be blank. A mix of filled and blank fields returns false for both values of `all`.
bool Session::readoutsFilled(bool all) const {
    for (int i = 0; i < valuesReadoutCount; ++i) {
        const bool filled = window.pixel(valuesReadout(i).field()) == readoutGreen;
        if (filled != all) {
            return false;
        }
    }
    return true;
}

void Session::expectSteadyValues(const State& state) {
    const struct {
        int readout;
        std::string text;
    } steady[] = {
        {Pmax, tenthsText(word(state, 58))},
        {Cosphi, thousandthsText(word(state, 59))},
        {Dac, word(state, 78) == 0xFFFF ? "----" : std::to_string(word(state, 78))},
    };
    // DAC shows "----" when the device holds 0xFFFF; PMAX and cos phi go through the tenths and
    // thousandths formatters.
    for (const auto& s : steady) {
        const Readout readout = valuesReadout(s.readout);
        EXPECT_TRUE(window.waitShows(readout.text(), readoutLook(readout, s.text), 5))
            << "Values read-out " << s.readout << " should show \"" << s.text << "\"";
    }
}

void Session::expectStatics(const State& state, const std::string& modulePower) {
    // The simulated device's factory values: produced 14.03.2023, BOM 7.
    const std::string texts[5] = {text(state, 2), "14.03.2023", reductionText(word(state, 77)),
                                  modulePower, "7"};
    for (int i = 0; i < 5; ++i) {
        const Readout readout = staticsReadout(i);
        EXPECT_TRUE(window.waitShows(readout.text(), readoutLook(readout, texts[i]), 10))
            << "Statices read-out " << i << " should show \"" << texts[i] << "\"";
    }
}

void Session::expectErrorReadouts(const std::vector<std::uint16_t>& record, double seconds) {
    // An ASSERT in a void function returns at once, so a short record skips all 20 checks.
    ASSERT_EQ(record.size(), 20U);
    for (int kind = 0; kind < 20; ++kind) {
        const Readout readout = errorReadout(kind);
        const std::uint16_t value = record[static_cast<std::size_t>(kind)];
        // 0xFFFF means no value and is shown as "----"; for example 12 is shown as "12".
        const std::string shown = value == 0xFFFF ? "----" : std::to_string(value);
        EXPECT_TRUE(window.waitShows(readout.text(), readoutLook(readout, shown), seconds))
            << errorKindNames[kind] << " should show " << shown;
    }
}

std::string Session::saveThroughDialog(Rect button, const std::string& name, const std::string& ext,
                                       const std::string& title) {
    // Lists the run folder's files with the extension `ext`; it is called once before the click
    // and again on each poll.
    const auto before = [&] {
        std::vector<std::string> files;
        for (const auto& entry : fs::directory_iterator(folder)) {
            if (entry.path().extension() == ext) {
                files.push_back(entry.path().string());
            }
        }
        return files;
    };
    const std::vector<std::string> existing = before();
    window.click(button.centre());
    std::optional<Dialog> dialog;
    // The assignment inside the predicate keeps the dialog that was found for use after the wait.
    if (!waitFor([&] { return (dialog = findDialog(title)).has_value(); }, 15)) {
        ADD_FAILURE() << "no file dialog \"" << title << "\"";
        return "";
    }
    std::string path;
    // In the FLTK branch `path` stays empty, so the saved file is found later as the one new file.
    if (dialog->fltk) {
        // FLTK's chooser completes and re-roots every typed character, so the name it offers
        // (in the program's folder) is taken as it is.
        const Point middle = dialog->frame.centre();
        // The pointer is moved over the dialog first, so that Return reaches it.
        runTool({"xdotool", "mousemove", std::to_string(middle.x), std::to_string(middle.y)});
        runTool({"xdotool", "key", "Return"});
    } else {
        path = folder + "/" + name;
        answerNativeDialog(*dialog, title, path);
    }
    EXPECT_TRUE(waitFor([&] { return dialogGone(title); }, 10)) << "the dialog stays open";
    // Succeeds only when exactly one new file has appeared; two new files fail just as none would.
    if (path.empty()) {
        std::vector<std::string> made;
        waitFor(
            [&] {
                made.clear();
                for (const std::string& file : before()) {
                    // The events file beside a CSV log is not the file chosen.
                    if (std::find(existing.begin(), existing.end(), file) == existing.end() &&
                        !file.ends_with(".events.csv")) {
                        made.push_back(file);
                    }
                }
                return made.size() == 1;
            },
            10);
        if (made.size() != 1) {
            ADD_FAILURE() << "no new " << ext << " file in " << folder;
            return "";
        }
        path = made[0];
    }
    // The native branch knows the path before the program has written the file, so this wait is
    // needed in that case too.
    if (!waitFor([&] { return fileExists(path); }, 10)) {
        ADD_FAILURE() << "the program did not write " << path;
        return "";
    }
    return path;
}

void Session::stopLogging() {
    window.click(logButton.centre());
    EXPECT_TRUE(window.waitShows(logButton, buttonLook(logButton, "Start csv Logging"), 5))
        << "the logging button offers to start again";
}

// The device state is read afresh to get the scales. Each problem becomes a non-fatal failure, and
// the check is returned so the caller can use its line counts.
CsvCheck Session::checkLog(const std::string& path) {
    const State state = deviceState();
    CsvCheck check = checkCsv(readFile(path), simulator->exchanges(), scales(state));
    for (const std::string& problem : check.problems) {
        ADD_FAILURE() << path << ": " << problem;
    }
    return check;
}

void Session::expectErrorLog(const std::string& path, const State& state, std::int64_t savedFrom,
                             std::int64_t savedUntil) {
    const std::vector<std::uint16_t> record = lastErrorRecord(simulator->exchanges());
    ASSERT_EQ(record.size(), 20U) << "the device sent no error record";
    const std::string content = readFile(path);
    ASSERT_FALSE(content.empty()) << path;
    EXPECT_EQ(content.back(), '\n');
    const std::vector<std::string> lines = linesOf(content);
    // Nine lines are expected: texts 1 and 3 joined by "-", a blank line, the time stamp, a blank
    // line and five table lines.
    ASSERT_EQ(lines.size(), 9U) << content;
    EXPECT_EQ(lines[0], text(state, 1) + "-" + text(state, 3));
    EXPECT_EQ(lines[1], "");
    EXPECT_TRUE(std::regex_match(lines[2], std::regex(R"(\d{4}-\d\d-\d\d_\d\d:\d\d:\d\d)")))
        << lines[2];
    // The zero-padded, fixed-width stamp sorts as text in time order, so a string comparison
    // places it between savedFrom and savedUntil.
    EXPECT_GE(lines[2], localStamp(savedFrom, "%Y-%m-%d_%H:%M:%S"));
    EXPECT_LE(lines[2], localStamp(savedUntil, "%Y-%m-%d_%H:%M:%S"));
    EXPECT_EQ(lines[3], "");
    const std::vector<std::string> table = errorTableLines(record);
    for (std::size_t row = 0; row < 5; ++row) {
        EXPECT_EQ(lines[4 + row], table[row]) << "table line " << row;
    }
}

void Session::disconnect() {
    window.click(disconnectButton.centre());
    // The simulator's "port closed" note proves the port was released, which the window alone
    // cannot show.
    EXPECT_TRUE(waitFor([&] { return simulator->logHasNote("port closed"); }, 10))
        << "the program did not close the port";
    EXPECT_TRUE(window.waitShows(statusBox, statusLook("NOT_CONNECTED"), 5));
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(window.waitShows(identificationBox(i), identificationLook(i, ""), 5))
            << "identification text " << i + 1 << " is blanked";
    }
    EXPECT_TRUE(window.shows(connectButton, buttonLook(connectButton, "Connect")));
}

void Session::closeWindow() {
    window.close();
    const std::optional<int> code = program->waitForExit(15);
    // Without an exit code the ASSERT stops the test here, and the exit code check is skipped.
    ASSERT_TRUE(code.has_value()) << "the program did not end after its window was closed";
    EXPECT_EQ(*code, 0) << "exit code";
}

} // namespace quarn::e2e
