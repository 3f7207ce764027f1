// Every kind of file the program writes, written into a folder whose names hold letters beyond
// ASCII ("Jürgen/WR_Süd_1", as a technician's profile folder and the offered unit name give
// them) and read back from there: by the program's own reader where it has one (the trend
// window's "Open csv log", the parameter set window's Open, the settings file), else through the
// program's UTF-8 file calls. The whole program runs on the simulated inverter, the dialogs
// answered with paths in that folder.
#include <array>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include <FL/Fl_PNG_Image.H>

#include "gui/file_dialog.hpp"
#include "gui/settings_store.hpp"
#include "platform/files.hpp"
#include "support/program.hpp"

using namespace quarn;
using namespace quarn::test;

namespace {

// The whole file through the program's UTF-8 opener; nullopt when it does not open.
std::optional<std::string> readThroughProgram(const std::string& path) {
    std::FILE* file = platform::openForReading(path);
    if (file == nullptr) {
        return std::nullopt;
    }
    std::string text;
    char piece[4096];
    for (std::size_t got = 0; (got = std::fread(piece, 1, sizeof piece, file)) > 0;) {
        text.append(piece, got);
    }
    std::fclose(file);
    return text;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

class NonAsciiFolder : public ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        // The top folder's name is built from the temporary folder plus the running test's name,
        // so each test gets its own folder and no test reads another's files. The name is appended
        // directly to the temporary folder, with no separator added between them.
        top = ::testing::TempDir() + "ondrix-J\xC3\xBCrgen-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // The literal is split in two because hex digits after a \x escape would otherwise be read
        // as part of that escape, and "d" is a hex digit.
        folder = top + "/WR_S\xC3\xBC"
                       "d_1";
        std::error_code ignored;
        // A folder left over from an earlier run is removed first, and a missing folder is not an
        // error. create_directories returns false when the folder already exists, so without this
        // removal the ASSERT below would fail on a second run.
        std::filesystem::remove_all(platform::pathOf(top), ignored);
        // The UTF-8 string goes through platform::pathOf, so the filesystem calls receive the
        // program's own conversion of the non-ASCII names rather than the raw byte string.
        ASSERT_TRUE(std::filesystem::create_directories(platform::pathOf(folder)));
    }
    void TearDown() override {
        // The base class is torn down first. The folder is removed afterwards and any error is
        // ignored, so a failed removal never fails the test.
        ProgramTest::TearDown();
        std::error_code ignored;
        std::filesystem::remove_all(platform::pathOf(top), ignored);
    }
    bool connectAndFill() {
        // The wait is counted in the same simulated time units in which runFor(3'200'000) covers a
        // 3 s interval. 8'000'000 therefore allows about 8 s for the main display to fill.
        return connectAndIdentify() && runUntil([this] { return displayFull(); }, 8'000'000);
    }
    gui::ParameterSetWindow& sets() {
        if (!window->parameterSetWindow) {
            // The window is opened only on the first call, and the pass that follows lets it learn
            // the connection and the device type. Later calls return the same window.
            window->openParameterSetWindow();
            pass();
        }
        return *window->parameterSetWindow;
    }
    gui::TrendWindow& trend() {
        if (!window->trendWindow) {
            // The trend window is opened on the AC power entry only once. Every case below uses
            // this same window.
            window->openTrendWindow(polling::AcPowerEntry);
        }
        return *window->trendWindow;
    }
    // The names of the folder's files that start with `start`.
    std::vector<std::string> filesStartingWith(const std::string& start) const {
        std::vector<std::string> found;
        // Only the folder itself is listed, not its subfolders. The test is a prefix test (rfind
        // at position 0) on the UTF-8 form of each name, and the full path (folder plus name) is
        // kept, not the bare name.
        for (const auto& entry : std::filesystem::directory_iterator(platform::pathOf(folder))) {
            const std::string name = platform::utf8Of(entry.path().filename());
            if (name.rfind(start, 0) == 0) {
                found.push_back(folder + "/" + name);
            }
        }
        return found;
    }

    std::string top;
    std::string folder;
};

} // namespace

TEST_F(NonAsciiFolder, EveryFileKindIsWrittenThereAndReadBack) {
    ASSERT_TRUE(connectAndFill());
    // 3.5 s more of simulated time gives the AC power history at least two samples to save.
    runFor(3'500'000); // the trend histories fill

    struct Case {
        const char* kind;
        std::string name; // the file's name in the folder, itself beyond ASCII
        // Lets the program write the file at `path`; false when it says it did not.
        std::function<bool(const std::string& path)> write;
        // Reads the file back and checks what it holds.
        std::function<void(const std::string& path)> readBack;
    };
    // Each case answers the program's save dialog with a path in the folder, lets the program
    // write the file, and then reads it back by a different route than the one used to write it.
    const Case cases[] = {
        {"trend Save data",
         "ondrix-trend-S\xC3\xBC"
         "d.csv",
         [&](const std::string& path) {
             // The first case's read-back loads a log file into the trend window, so showLive
             // returns the window to live data before saving.
             trend().showLive();
             // The path is captured by value, so the answer stays valid for as long as the window
             // keeps this callback.
             trend().chooseDataPath = [path](const gui::SaveQuestion&) {
                 return std::optional<std::string>(path);
             };
             return trend().saveData();
         },
         [&](const std::string& path) {
             // A log that the window refuses would otherwise only show an alert. Here its message
             // becomes a test failure.
             trend().alertBadLog = [](const std::string& message) { ADD_FAILURE() << message; };
             ASSERT_TRUE(trend().openLogFile(path));
             // The window was opened on one entry, so the saved file holds exactly one quantity,
             // with the two or more samples gathered since connecting.
             ASSERT_EQ(trend().source().quantities.size(), 1U);
             EXPECT_GE(trend().source().quantities[0].history.size(), 2U);
         }},
        {"trend picture",
         "ondrix-trend-S\xC3\xBC"
         "d.png",
         [&](const std::string& path) {
             // The previous case left the trend window showing the loaded log file, so the picture
             // is taken of live data again.
             trend().showLive();
             trend().choosePicturePath = [path](const gui::SaveQuestion&) {
                 return std::optional<std::string>(path);
             };
             return trend().savePicture();
         },
         [&](const std::string& path) {
             // The file is decoded by FLTK's PNG reader; fail() returns 0 only when it loaded. A
             // size above 100 by 100 rules out an empty or stub image.
             Fl_PNG_Image picture(path.c_str());
             EXPECT_EQ(picture.fail(), 0);
             EXPECT_GT(picture.w(), 100);
             EXPECT_GT(picture.h(), 100);
         }},
        {"CSV log",
         "ondrix-WR_S\xC3\xBC"
         "d_1.csv",
         [&](const std::string& path) {
             // Pressing the log button once starts logging and pressing it again stops it. The
             // path comes from this dialog answer.
             window->values->choosePath = [path](const gui::SaveQuestion&) {
                 return std::optional<std::string>(path);
             };
             press(window->values->logButton);
             const bool started = window->csvLogger.logging();
             runFor(3'200'000); // a second line after the 3 s interval
             press(window->values->logButton);
             // The write counts as done only if logging really started, no line was dropped and
             // the logger reports no failure.
             return started && window->csvLogger.linesNotWritten() == 0 &&
                    window->csvLogger.lastFailure().ok();
         },
         [&](const std::string& path) {
             trend().alertBadLog = [](const std::string& message) { ADD_FAILURE() << message; };
             ASSERT_TRUE(trend().openLogFile(path));
             ASSERT_FALSE(trend().source().quantities.empty());
             // Exactly two lines are expected: the one written when logging started and the one
             // written after the 3 s interval.
             EXPECT_EQ(trend().source().quantities[0].history.size(), 2U);
         }},
        {"parameter set",
         "ondrix-WR_S\xC3\xBC"
         "d_1.par",
         [&](const std::string& path) {
             sets().askSavePath = [path](const gui::SaveQuestion&) {
                 return std::optional<std::string>(path);
             };
             // save() returns nothing, so success is read from the progress text. 39 is the number
             // of Battery tab parameters a full set holds.
             sets().save();
             return sets().progress.rfind("Saved 39 parameters", 0) == 0;
         },
         [&](const std::string& path) {
             sets().open(path);
             // The streamed message is evaluated only when the assertion fails, that is only when
             // error is set, so the dereference never meets an empty error.
             ASSERT_FALSE(sets().reading.error) << sets().reading.error->message();
             // Both the parsed set and the rows the window built from it must hold all 39
             // parameters.
             EXPECT_EQ(sets().reading.set.rows.size(), 39U);
             EXPECT_EQ(sets().rows.size(), 39U);
         }},
        {"error log",
         "Error-S\xC3\xBC"
         "d.txt",
         [&](const std::string& path) {
             window->error->choosePath = [path](const gui::SaveQuestion&) {
                 return std::optional<std::string>(path);
             };
             // Pressing the button returns no result, so this case always reports success. The
             // test rests on the file existing and on its content.
             press(window->error->saveButton);
             return true;
         },
         [&](const std::string& path) {
             const std::optional<std::string> text = readThroughProgram(path);
             ASSERT_TRUE(text);
             const std::vector<std::string> lines = linesOf(*text);
             // The lambda's local named text hides the fixture's text() helper, so the member is
             // reached as this->text(2).
             ASSERT_EQ(lines.size(), 9U) << *text;
             EXPECT_EQ(lines[0], "QBI-5000 Battery Inverter-" + this->text(2));
         }},
        {"line window export",
         "ondrix-line-S\xC3\xBC"
         "d.csv",
         [&](const std::string& path) {
             window->openLineWindow();
             window->lineWindow->choosePath = [path](const gui::SaveQuestion&) {
                 return std::optional<std::string>(path);
             };
             // The line window is opened just before saving. The file holds a header and one row
             // per exchange recorded so far.
             window->lineWindow->save();
             return true;
         },
         [&](const std::string& path) {
             const std::optional<std::string> text = readThroughProgram(path);
             ASSERT_TRUE(text);
             EXPECT_GT(linesOf(*text).size(), 10U) << "a header and the rows of the exchanges";
         }},
    };
    // The cases run in order and share the trend and parameter set windows, which is why the later
    // trend cases first return to live data.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const std::string path = folder + "/" + c.name;
        // EXPECT rather than ASSERT, so a false report still reaches the check on whether a file
        // exists.
        EXPECT_TRUE(c.write(path));
        // An ASSERT here returns from the whole test and skips the remaining cases. An ASSERT
        // inside a readBack only returns from that lambda, and the loop goes on.
        ASSERT_TRUE(std::filesystem::is_regular_file(platform::pathOf(path)))
            << "not written where the dialog said";
        c.readBack(path);
    }
}

// Apply writes its backup and its record beside the opened set, in the same folder.
TEST_F(NonAsciiFolder, BackupAndRecordOfAnApplyAreWrittenBesideTheSetAndReadBack) {
    ASSERT_TRUE(connectAndFill());
    const std::string path = folder + "/ondrix-WR_S\xC3\xBC"
                                      "d_1.par";
    sets().askSavePath = [path](const gui::SaveQuestion&) {
        return std::optional<std::string>(path);
    };
    sets().save();
    // The device's UDCLOW changes while the link is down; Apply writes the saved value back.
    std::array<std::uint16_t, 16> words{};
    // Register 50 is where UDCLOW is read. The 16-word buffer is filled from there on, and only
    // its first word is used.
    device.inverter().read(50, words);
    const std::uint16_t saved = words[0];
    disconnect();
    runFor(100'000);
    // UDCLOW is written at index 120, its write index, while the program is disconnected. After
    // the reconnect the device therefore differs from the saved set by 7 in that one register.
    device.inverter().write(120, static_cast<std::uint16_t>(saved + 7));
    ASSERT_TRUE(connectAndFill());
    sets().open(path);
    ASSERT_FALSE(sets().reading.error) << sets().reading.error->message();
    // Setting value() does not run the button's callback, so the callback is run by hand to apply
    // the filter.
    sets().onlyDifferences->value(1);
    sets().onlyDifferences->do_callback();
    ASSERT_EQ(sets().shownRows.size(), 1U);
    // The tick index counts shown rows, so with the filter on, row 0 is the single differing row.
    sets().toggleTick(0);
    sets().applyTicked();
    ASSERT_TRUE(runUntil([this] { return !sets().plan.running(); }, 12'000'000));
    EXPECT_EQ(sets().plan.state, polling::ApplyPlan::Done) << sets().progress;

    // The backup is named from the set's stem, the part before .par, followed by ".backup-" and a
    // suffix. The prefix test therefore finds it without knowing that suffix.
    const std::vector<std::string> backups = filesStartingWith("ondrix-WR_S\xC3\xBC"
                                                               "d_1.backup-");
    ASSERT_EQ(backups.size(), 1U);
    std::FILE* file = platform::openForReading(backups[0]);
    // The lookup gives readSetFile the Battery editors' descriptions for the Battery type and an
    // empty span for any other type. The file is closed only if it was opened.
    const polling::SetFileReading backup =
        polling::readSetFile(file, backups[0], [this](std::uint16_t type) {
            return type == polling::batteryDeviceType
                       ? std::span<const polling::EditorDescription>(
                             sets().deviceEditors[0].descriptions)
                       : std::span<const polling::EditorDescription>();
        });
    if (file != nullptr) {
        std::fclose(file);
    }
    ASSERT_FALSE(backup.error) << backup.error->message();
    ASSERT_EQ(backup.set.rows.size(), 1U);
    EXPECT_EQ(backup.set.rows[0].caption, "UDCLOW");
    // The backup holds the device's value before Apply, which is the saved value plus 7, so
    // applying the backup would undo the Apply.
    EXPECT_EQ(backup.set.rows[0].word, saved + 7);

    const std::optional<std::string> record = readThroughProgram(folder + "/ondrix-WR_S\xC3\xBC"
                                                                          "d_1.record.txt");
    ASSERT_TRUE(record) << "no record beside the set";
    const std::vector<std::string> lines = linesOf(*record);
    // One ticked row gives one record line. That line names the caption and says the value read
    // back equal to the one written.
    ASSERT_EQ(lines.size(), 1U) << *record;
    EXPECT_NE(lines[0].find(";UDCLOW;"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(";read back equal"), std::string::npos) << lines[0];
}

// The settings file in such a folder, and the dialog folders it remembers: a folder chosen
// there is the next dialog's start folder.
TEST_F(NonAsciiFolder, SettingsAndRememberedDialogFoldersSurviveTheNames) {
    // changed is declared outside the block so it can be compared after the first store has gone.
    // A new store from the same folder must then read back the same settings.
    polling::Settings changed;
    {
        const auto store = gui::SettingsStore::inFolder(folder);
        ASSERT_FALSE(store->path().empty());
        // The settings file must lie directly inside the non-ASCII folder, not in some other
        // place.
        EXPECT_EQ(store->path().rfind(folder + "/", 0), 0U) << store->path();
        changed = store->settings();
        changed.port = "COM7";
        // The key "parameter-set-save" is the same one given as the last field of the SaveQuestion
        // below. That shared key is how the remembered folder and the dialog are linked.
        changed.folders["parameter-set-save"] = folder;
        ASSERT_TRUE(store->update(changed));
    }
    EXPECT_EQ(gui::SettingsStore::inFolder(folder)->settings(), changed);

    std::string remembered;
    // The getter and setter both work on the local remembered string and ignore the key.
    // useDialogFolders({}) at the end drops these lambdas, so later tests do not call into this
    // finished test's locals.
    gui::useDialogFolders({[&](const char*) { return remembered; },
                           [&](const char*, const std::string& f) { remembered = f; }});
    const gui::SaveQuestion question{"Save parameter set", "", "x.par", "parameter-set-save"};
    // Only the folder part of the chosen file's path is remembered, as the next check shows.
    gui::rememberFolderOf(question, folder + "/ondrix-WR_S\xC3\xBC"
                                             "d_1.par");
    EXPECT_EQ(remembered, folder);
    EXPECT_EQ(gui::startFolder(question), folder);
    // A remembered folder that has gone: the working folder instead.
    remembered = top + "/gone-\xC3\xBC";
    // The working folder is compared in its UTF-8 form, the same form startFolder returns.
    EXPECT_EQ(gui::startFolder(question), platform::utf8Of(std::filesystem::current_path()));
    gui::useDialogFolders({});
}
