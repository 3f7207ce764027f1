// The polling cycle while a file dialog holds the event loop, Escape in the main window, and
// the close button, through the window only; with the native file dialog and with FLTK's own
// chooser (which the program shows where the system has no GTK).
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "session.hpp"

using namespace quarn::e2e;
using namespace quarn::e2e::layout;

namespace {

double seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

enum class Chooser : std::uint8_t { Native, Fltk };

class DialogRun : public Session, public ::testing::WithParamInterface<Chooser> {
protected:
    void startWithChooser() { start({"--type", "solar"}, GetParam() == Chooser::Fltk); }

    // Requests the device heard.
    int requests() const { return static_cast<int>(simulator->exchanges().size()); }

    // Presses "Start csv Logging" and waits for its dialog, moved off the main window so that
    // the read-outs stay in sight.
    std::optional<Dialog> openLogDialog() {
        window.click(logButton.centre());
        std::optional<Dialog> dialog;
        if (!waitFor([&] { return (dialog = findDialog("Choose csv logging file")).has_value(); },
                     15)) {
            ADD_FAILURE() << "no file dialog";
            return std::nullopt;
        }
        runTool({"xdotool", "windowmove", std::to_string(dialog->id), "930", "0"});
        waitFor([&] { return false; }, 1); // let it settle
        return findDialog("Choose csv logging file");
    }

    // The CSV files in the run folder.
    std::vector<std::string> csvFiles() const {
        std::vector<std::string> files;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            if (entry.path().extension() == ".csv") {
                files.push_back(entry.path().string());
            }
        }
        return files;
    }

    // Gives the file's path to the native dialog, or takes the name FLTK's chooser offers (in
    // the program's folder: the chooser completes and re-roots every typed character). The
    // path of the file chosen; with FLTK's chooser the one new CSV file ("" when none came).
    std::string chooseInDialog(const Dialog& dialog, const std::string& name) {
        const std::vector<std::string> existing = csvFiles();
        const std::string path = folder + "/" + name;
        if (dialog.fltk) {
            const Point middle = dialog.frame.centre();
            runTool({"xdotool", "mousemove", std::to_string(middle.x), std::to_string(middle.y)});
            for (int attempt = 0; attempt < 3 && !dialogGone("Choose csv logging file");
                 ++attempt) {
                runTool({"xdotool", "key", "Return"});
                waitFor([&] { return dialogGone("Choose csv logging file"); }, 5);
            }
        } else {
            answerNativeDialog(dialog, "Choose csv logging file", path);
        }
        EXPECT_TRUE(dialogGone("Choose csv logging file"));
        if (!dialog.fltk) {
            return path;
        }
        std::vector<std::string> made;
        waitFor(
            [&] {
                made.clear();
                for (const std::string& file : csvFiles()) {
                    // The events file beside a CSV log is not the file chosen.
                    if (std::find(existing.begin(), existing.end(), file) == existing.end() &&
                        !file.ends_with(".events.csv")) {
                        made.push_back(file);
                    }
                }
                return made.size() == 1;
            },
            10);
        EXPECT_EQ(made.size(), 1U) << "one new CSV file from FLTK's chooser";
        return made.size() == 1 ? made[0] : "";
    }
};

} // namespace

// Ten seconds with the CSV dialog open: the device is asked as often as before, the read-outs
// stay filled, and the log that follows has every value in every line.
TEST_P(DialogRun, PollingGoesOnWhileTheSaveDialogIsOpen) {
    startWithChooser();
    const State state = deviceState();
    connect();
    expectIdentified(state, 10);
    ASSERT_TRUE(waitFor([&] { return readoutsFilled(true); }, 20));

    // The usual rate: ten seconds without a dialog.
    const int before0 = requests();
    const double t0 = seconds();
    waitFor([&] { return seconds() - t0 >= 10; }, 11);
    const double usual = (requests() - before0) / (seconds() - t0);

    const std::optional<Dialog> dialog = openLogDialog();
    ASSERT_TRUE(dialog.has_value());
    // FLTK's own chooser when asked for; the native one may be FLTK's as well, on a system
    // without GTK (a minimal Debian), and the run must pass there too.
    if (GetParam() == Chooser::Fltk) {
        EXPECT_TRUE(dialog->fltk) << "FLTK's chooser, as asked for, is shown";
    }
    const int during0 = requests();
    const double t1 = seconds();
    int blankSeen = 0;
    waitFor(
        [&] {
            blankSeen += readoutsFilled(true) ? 0 : 1;
            return seconds() - t1 >= 10;
        },
        11);
    const double held = (requests() - during0) / (seconds() - t1);
    saveScreenshot(folder + "/dialog-open.png");
    std::printf("requests per second: %.2f without a dialog, %.2f with the dialog open\n", usual,
                held);
    EXPECT_GT(usual, 0.5);
    EXPECT_GT(held, 0.7 * usual) << "the device is asked as often behind the dialog";
    EXPECT_EQ(blankSeen, 0) << "samples in which a read-out was blank behind the dialog";

    const std::string csv = chooseInDialog(*dialog, "held.csv");
    ASSERT_FALSE(csv.empty());
    ASSERT_TRUE(waitFor([&] { return fileExists(csv); }, 10));
    ASSERT_TRUE(waitFor([&] { return csvLines(csv) >= 4; }, 15)); // header and three lines
    stopLogging();
    const CsvCheck check = checkLog(csv);
    EXPECT_GE(check.dataLines, 3);
    // The first line follows the header at once: starting to log shortens the periods of the
    // logged values (to the logging interval), so values read longer ago than that are
    // dropped and read again, and that line may lack them. Every later line has every value.
    EXPECT_GE(check.filledLines, check.dataLines - 1) << "every line has every value";

    // With the device gone while the dialog is open, the values go as they would without it.
    const std::optional<Dialog> again = openLogDialog();
    ASSERT_TRUE(again.has_value());
    simulator->pullCable();
    EXPECT_TRUE(waitFor([&] { return readoutsFilled(false); }, 20))
        << "every read-out is blanked behind the dialog";
    EXPECT_FALSE(dialogGone("Choose csv logging file"));
    const Point middle = again->frame.centre();
    runTool({"xdotool", "mousemove", std::to_string(middle.x), std::to_string(middle.y)});
    runTool({"xdotool", "key", "Escape"});
    EXPECT_TRUE(waitFor([&] { return dialogGone("Choose csv logging file"); }, 10));
    // FLTK's GTK chooser drops every event for the program's windows until its show()
    // returns, a moment after the dialog has left the screen: a close sent at once is lost,
    // as a click would be. The technician's hand is not that quick.
    waitFor([&] { return false; }, 1);
    closeWindow();
}

// Escape with the focus on an input, the tabs, a spinner and a button leaves the program
// running; the close button ends it with 0 and the CSV log's last line whole.
TEST_P(DialogRun, EscapeKeepsTheWindowAndTheCloseButtonEndsItWithAWholeLog) {
    startWithChooser();
    const State state = deviceState();
    connect();
    expectIdentified(state, 10);
    ASSERT_TRUE(waitFor([&] { return readoutsFilled(true); }, 20));
    const std::string csv = startLogging();
    ASSERT_FALSE(csv.empty());

    const struct {
        const char* what;
        Point at;
        Point tab;
    } focus[] = {
        {"the port input (inactive while connected)", portInput.centre(), valuesTab},
        {"the tabs", valuesTab, valuesTab},
        {"a spinner", single(20, 260).input(), deviceTab},
        {"a button", readErrorButton.centre(), errorTab},
        {"the logging button's neighbour", layout::valuesReadout(0).field(), valuesTab},
    };
    for (const auto& f : focus) {
        window.click(f.tab);
        window.click(f.at);
        window.key("Escape");
        EXPECT_FALSE(program->waitForExit(1).has_value()) << "Escape on " << f.what;
    }
    window.click(valuesTab);
    ASSERT_TRUE(waitFor([&] { return csvLines(csv) >= 3; }, 15));
    window.close();
    const std::optional<int> code = program->waitForExit(15);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 0);
    const std::string content = readFile(csv);
    ASSERT_FALSE(content.empty());
    EXPECT_EQ(content.back(), '\n') << "the last line is whole";
    const CsvCheck check = checkLog(csv);
    EXPECT_GE(check.dataLines, 2);
}

INSTANTIATE_TEST_SUITE_P(Choosers, DialogRun, ::testing::Values(Chooser::Native, Chooser::Fltk),
                         [](const ::testing::TestParamInfo<Chooser>& info) {
                             return std::string(info.param == Chooser::Fltk ? "fltk" : "native");
                         });
