// The settings file and the window: what the main window starts with for a given file, and
// what is in the file once something changed. Every file lies in a folder of the test's own;
// the user's settings are never read or written.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>

#include "gui/file_dialog.hpp"
#include "gui/settings_store.hpp"
#include "gui/shell/ondrix.hpp"
#include "platform/files.hpp"
#include "platform/uart.hpp"
#include "support/virtual_time.hpp"

using quarn::gui::Ondrix;
using quarn::gui::SettingsStore;
using Window = Ondrix<quarn::platform::Uart, quarn::test::VirtualTime>;
namespace fs = std::filesystem;

namespace {

const std::string header =
    "; FLTK preferences file format 1.0\n; vendor: quarn\n; application: ondrix\n\n[.]\n\n";
const std::string goodBody = "port:/dev/ttyUSB3\n"
                             "address:12\n"
                             "auto:0\n"
                             "refresh:6\n"
                             "csv-interval:2\n"
                             "main.x:120\n"
                             "main.y:90\n"
                             "folder.csv-log:/tmp\n";

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The user puts `text` into the port field in place of what it held, as a paste does.
void typePort(Window& w, const char* text) {
    Fl_Input& input = *w.connection->portInput->input();
    input.insert_position(0, input.size());
    Fl::e_text = const_cast<char*>(text);
    Fl::e_length = static_cast<int>(std::strlen(text));
    input.handle(FL_PASTE);
    Fl::e_text = nullptr;
    Fl::e_length = 0;
}

// A control set as the user sets it: its value, then its callback.
template <class Control, class Value>
void choose(Control* control, Value value) {
    control->value(value);
    control->do_callback();
}

// What the window shows of its settings.
struct Shown {
    std::string port;
    std::string address;
    bool autoAddress;
    int refreshStep;
    int csvInterval;
    int x;
    int y;
    bool operator==(const Shown&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Shown& s) {
    return out << "port " << s.port << ", address " << s.address << ", auto " << s.autoAddress
               << ", refresh " << s.refreshStep << ", csv " << s.csvInterval << ", at " << s.x
               << "," << s.y;
}

Shown shownBy(const Window& w) {
    return {w.connection->portInput->value(),
            w.connection->addressInput->value(),
            w.connection->autoButton->value() != 0,
            static_cast<int>(w.values->intervalSlider->value() * 10 + 0.5),
            w.values->logIntervalChoice->value(),
            w.x(),
            w.y()};
}

const Shown defaults{"COM1", "00", true, 2, 0, 200, 200};
const Shown fromGoodFile{"/dev/ttyUSB3", "12", false, 6, 2, 120, 90};

class SettingsWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "GUI tests need an X display (xvfb-run)";
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        folder = (fs::temp_directory_path() /
                  ("ondrix-settings-" + std::to_string(getpid()) + "-" + test->name()))
                     .string();
        fs::remove_all(folder);
        fs::create_directories(folder);
        file = folder + "/ondrix.prefs";
    }
    void TearDown() override {
        window.reset();
        store.reset();
        std::error_code ignored;
        fs::permissions(folder, fs::perms::owner_all, ignored);
        fs::remove_all(folder, ignored);
    }
    void writeFile(const std::string& content) const {
        std::ofstream(file, std::ios::binary) << content;
    }
    void open() {
        store = SettingsStore::inFolder(folder);
        window = std::make_unique<Window>("COM1", store.get());
        window->longestWait = 0;
    }
    // The settings as a new start would read them from the file.
    quarn::polling::Settings inFile() const { return SettingsStore::inFolder(folder)->settings(); }

    std::string folder;
    std::string file;
    std::unique_ptr<SettingsStore> store;
    std::unique_ptr<Window> window;
};

} // namespace

TEST_F(SettingsWindow, StartsWithWhatTheFileHoldsAndDefaultsForWhatIsWrong) {
    const std::string cut = header + goodBody.substr(0, goodBody.find("refresh:6") + 8);
    struct Case {
        const char* name;
        bool exists;
        std::string content;
        Shown expected;
    } cases[] = {
        {"good", true, header + goodBody, fromGoodFile},
        {"missing", false, "", defaults},
        {"empty", true, "", defaults},
        // Cut inside "refresh:6": "refresh:" is empty, so its default, and what follows it is
        // missing.
        {"cut short", true, cut, {"/dev/ttyUSB3", "12", false, defaults.refreshStep, 0, 200, 200}},
        {"garbage", true,
         std::string("\x7f"
                     "ELF\x02\x01\x01\0\0\0:::\n[[[\n\xff\xfe:\x01\n",
                     24),
         defaults},
        {"out of range",
         true,
         header + "port:COM7\naddress:4000\nauto:5\nrefresh:42\ncsv-interval:-1\n"
                  "main.x:9000000\nmain.y:0\nscale:12\n",
         {"COM7", "00", true, 2, 0, 200, 200}},
        {"wrong kinds", true,
         header + "port:\naddress:twelve\nauto:yes\nrefresh:6.0\ncsv-interval:two\n"
                  "main.x:left\nmain.y:top\nscale:1,5\n",
         defaults},
        {"off every screen",
         true,
         header + "refresh:3\nmain.x:-5000\nmain.y:-5000\n",
         {"COM1", "00", true, 3, 0, 200, 200}},
    };
    for (const Case& c : cases) {
        fs::remove(file);
        if (c.exists) {
            writeFile(c.content);
        }
        open();
        EXPECT_EQ(shownBy(*window), c.expected) << c.name;
        EXPECT_FALSE(window->session.port().isOpen()) << c.name << ": never connects itself";
        EXPECT_TRUE(window->connection->connectButton->active()) << c.name;
        // The address field follows "auto" as it does after a click.
        EXPECT_EQ(window->connection->addressInput->active() != 0, !c.expected.autoAddress)
            << c.name;
        window.reset();
        store.reset();
    }
}

TEST_F(SettingsWindow, AChangeIsInTheFileBeforeTheProgramEnds) {
    writeFile(header + goodBody);
    open();
    typePort(*window, "/dev/ttyS9");
    choose(window->values->intervalSlider, 1.0); // "off"
    choose(window->values->logIntervalChoice, 3);
    choose(window->values->perDayButton, 1);
    choose(window->connection->autoButton, 1);
    window->position(150, 160);
    // One idle pass notes the window's place (the clock is virtual: the wait does not wait).
    window->pass();
    const quarn::polling::Settings s = inFile();
    EXPECT_EQ(s.port, "/dev/ttyS9");
    EXPECT_EQ(s.refreshStep, 10);
    EXPECT_EQ(s.csvIntervalIndex, 3);
    EXPECT_TRUE(s.csvFilesPerDay);
    EXPECT_TRUE(s.autoAddress);
    ASSERT_TRUE(s.mainWindow.has_value());
    EXPECT_EQ(s.mainWindow->x, 150);
    EXPECT_EQ(s.mainWindow->y, 160);
    EXPECT_EQ(s.folders.at("csv-log"), "/tmp") << "the rest is kept";
    EXPECT_EQ(s.address, "12");
}

// Each choice goes into the settings as the user makes it, through its control: no pass runs
// in between.
TEST_F(SettingsWindow, AChoiceIsInTheSettingsAsSoonAsItIsMade) {
    using quarn::polling::Settings;
    struct Case {
        const char* name;
        std::function<void(Window&)> make;
        std::function<bool(const Settings&)> holds;
    };
    const Case cases[] = {
        {"port typed", [](Window& w) { typePort(w, "/dev/ttyACM2"); },
         [](const Settings& s) { return s.port == "/dev/ttyACM2"; }},
        {"auto", [](Window& w) { choose(w.connection->autoButton, 1); },
         [](const Settings& s) { return s.autoAddress; }},
        {"address typed",
         [](Window& w) {
             choose(w.connection->autoButton, 0);
             choose(w.connection->addressInput, "5");
         },
         [](const Settings& s) { return s.address == "5" && !s.autoAddress; }},
        {"refresh interval", [](Window& w) { choose(w.values->intervalSlider, 0.9); },
         [](const Settings& s) { return s.refreshStep == 9; }},
        {"CSV interval", [](Window& w) { choose(w.values->logIntervalChoice, 1); },
         [](const Settings& s) { return s.csvIntervalIndex == 1; }},
        {"files per day", [](Window& w) { choose(w.values->perDayButton, 1); },
         [](const Settings& s) { return s.csvFilesPerDay; }},
        {"PC time column", [](Window& w) { choose(w.values->pcTimeButton, 1); },
         [](const Settings& s) { return s.csvPcTime; }},
        {"reconnect by itself", [](Window& w) { w.connection->reconnectByItself(false); },
         [](const Settings& s) { return !s.reconnect; }},
    };
    for (const Case& c : cases) {
        writeFile(header + goodBody);
        open();
        ASSERT_FALSE(c.holds(store->settings())) << c.name << ": the file holds it already";
        c.make(*window);
        EXPECT_TRUE(c.holds(window->settings->noted)) << c.name;
        EXPECT_TRUE(c.holds(inFile())) << c.name << ": written at once";
        window.reset();
        store.reset();
    }
}

TEST_F(SettingsWindow, FilesPerDayComesBackAsItWasLeft) {
    for (const bool perDay : {true, false}) {
        writeFile(header + goodBody + (perDay ? "csv-per-day:1\n" : "csv-per-day:0\n"));
        open();
        EXPECT_EQ(window->values->perDayButton->value() != 0, perDay);
        window.reset();
        store.reset();
    }
}

// The PC time column: ticked, it is in the settings after the next pass, and ticked at the
// next start; unticked, the settings hold no entry for it.
TEST_F(SettingsWindow, ThePcTimeColumnIsKeptAsItWasLeft) {
    writeFile(header + goodBody);
    open();
    EXPECT_EQ(window->values->pcTimeButton->value(), 0);
    choose(window->values->pcTimeButton, 1);
    window->pass();
    EXPECT_TRUE(inFile().csvPcTime);
    window.reset();
    store.reset();
    open();
    EXPECT_NE(window->values->pcTimeButton->value(), 0);
    choose(window->values->pcTimeButton, 0);
    window->pass();
    EXPECT_FALSE(inFile().csvPcTime);
}

TEST_F(SettingsWindow, APortTypedWhileConnectedIsNotTheUsersUntilDisconnected) {
    writeFile(header + goodBody);
    open();
    window->connection->connectButton->deactivate(); // as while connected
    window->connection->addressInput->value("37");   // the address search moving on
    window->pass();
    EXPECT_EQ(inFile().address, "12");
    window->connection->showPortState(); // as after Disconnect
    window->pass();
    EXPECT_EQ(inFile().address, "37");
}

TEST_F(SettingsWindow, EachDialogStartsInTheFolderItsPurposeWasLastUsedIn) {
    open();
    const std::string logs = folder + "/logs";
    fs::create_directories(logs);
    const quarn::gui::SaveQuestion csv{"t", "CSV\t*.csv\n", "a.csv", "csv-log"};
    const quarn::gui::SaveQuestion errors{"t", "TXT\t*.txt\n", "e.txt", "error-log"};
    const std::string working = fs::current_path().string();
    EXPECT_EQ(quarn::gui::startFolder(csv), working);
    quarn::gui::rememberFolderOf(csv, logs + "/values.csv");
    EXPECT_EQ(quarn::gui::startFolder(csv), logs);
    EXPECT_EQ(quarn::gui::startFolder(errors), working) << "another purpose keeps its own";
    EXPECT_EQ(inFile().folders.at("csv-log"), logs) << "written at once";
    fs::remove_all(logs);
    EXPECT_EQ(quarn::gui::startFolder(csv), working) << "a folder that is gone";
}

// Installed, the program's folder is the read-only Program Files: a dialog with no folder of
// its own then starts in the user's documents folder, not where nothing can be saved.
TEST(DialogStartFolder, ADialogStartsWhereAFileCanBeSaved) {
    const std::string remembered = "/data/logs";
    const std::string working = "/opt/ondrix";
    const std::string documents = "/home/tech";
    struct Case {
        const char* name;
        std::string remembered;
        std::set<std::string> folders;  // the folders that exist
        std::set<std::string> writable; // those a file can be created in
        std::string expected;
    } cases[] = {
        {"the remembered folder",
         remembered,
         {remembered, working, documents},
         {documents},
         remembered},
        {"nothing remembered, the working folder writable",
         "",
         {working, documents},
         {working, documents},
         working},
        {"nothing remembered, the working folder read-only",
         "",
         {working, documents},
         {documents},
         documents},
        {"the remembered folder gone, the working folder read-only",
         remembered,
         {working, documents},
         {documents},
         documents},
        {"no documents folder either: the working folder as before", "", {working}, {}, working},
        {"the system names no working folder", "", {documents}, {documents}, documents},
    };
    for (const Case& c : cases) {
        const auto isFolder = [&](const std::string& f) { return c.folders.count(f) != 0; };
        const auto isWritable = [&](const std::string& f) { return c.writable.count(f) != 0; };
        const std::string workingShown = c.folders.count(working) != 0 ? working : "";
        EXPECT_EQ(quarn::gui::chooseStartFolder(c.remembered, workingShown, documents, isFolder,
                                                isWritable),
                  c.expected)
            << c.name;
    }
}

TEST(DialogStartFolder, AFolderIsWritableWhenAFileCanBeMadeInIt) {
    const fs::path folder =
        fs::temp_directory_path() / ("ondrix-writable-" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    EXPECT_TRUE(quarn::platform::isWritableFolder(folder.string()));
    EXPECT_TRUE(fs::is_empty(folder)) << "the probe is removed";
    EXPECT_FALSE(quarn::platform::isWritableFolder((folder / "missing").string()));
    std::ofstream(folder / "file") << "x";
    EXPECT_FALSE(quarn::platform::isWritableFolder((folder / "file").string())) << "not a folder";
    if (geteuid() != 0) { // the root user writes into a read-only folder all the same
        fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_FALSE(quarn::platform::isWritableFolder(folder.string()));
        fs::permissions(folder, fs::perms::owner_all);
    }
    fs::remove_all(folder);
}

TEST_F(SettingsWindow, ASettingsFileThatCannotBeWrittenLeavesTheProgramRunning) {
    writeFile(header + goodBody);
    const std::string before = readAll(file);
    // A read-only folder for a user; the root user (who may write there anyway) gets a file
    // that cannot be replaced because its name is taken by a folder.
    if (geteuid() == 0) {
        fs::remove(file);
        fs::create_directories(file);
        open();
        EXPECT_EQ(shownBy(*window), defaults); // a folder is no file: nothing to read
    } else {
        fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
        fs::permissions(file, fs::perms::owner_read);
        open();
        EXPECT_EQ(shownBy(*window), fromGoodFile);
    }
    typePort(*window, "COM5");
    window->pass();
    EXPECT_FALSE(store->write()) << "the write fails";
    window->pass(); // and the program runs on
    EXPECT_TRUE(window->running);
    EXPECT_EQ(store->settings().port, "COM5");
    if (geteuid() != 0) {
        EXPECT_EQ(readAll(file), before);
    }
}

TEST_F(SettingsWindow, AFreshStartShowsTheDefaultsAndLeavesTheFileAlone) {
    writeFile(header + goodBody);
    const std::string before = readAll(file);
    store = SettingsStore::fresh();
    window = std::make_unique<Window>("COM1", store.get());
    window->longestWait = 0;
    EXPECT_EQ(shownBy(*window), defaults);
    typePort(*window, "COM8");
    window->pass();
    window.reset();
    store.reset();
    EXPECT_EQ(readAll(file), before);
}

TEST_F(SettingsWindow, EscapeDoesNotCloseTheMainWindowButTheCloseButtonDoes) {
    open();
    // Escape as FLTK delivers it: a shortcut event whose key is Escape calls the callback.
    Fl::e_number = FL_SHORTCUT;
    Fl::e_keysym = FL_Escape;
    window->do_callback();
    EXPECT_TRUE(window->running);
    Fl::e_number = FL_CLOSE;
    Fl::e_keysym = 0;
    window->do_callback();
    EXPECT_FALSE(window->running);
}

TEST_F(SettingsWindow, AnExtraWindowsPlaceAndOpennessAreKeptAndGivenBack) {
    open();
    auto extra = std::make_unique<Fl_Double_Window>(300, 120, 400, 250, "extra");
    extra->end();
    window->trackWindow("line", extra.get());
    extra->show();
    window->pass();
    auto place = inFile().windows.at("line");
    EXPECT_TRUE(place.open);
    EXPECT_EQ(place.w, 400);
    EXPECT_EQ(place.h, 250);
    extra->resize(320, 140, 410, 260); // moved and resized
    window->pass();
    place = inFile().windows.at("line");
    EXPECT_EQ(place, (quarn::polling::WindowPlace{true, 320, 140, 410, 260}));
    extra->hide();
    window->pass();
    EXPECT_FALSE(inFile().windows.at("line").open);

    // The next start puts a window of that name where it was.
    extra.reset();
    window.reset();
    store.reset();
    open();
    auto again = std::make_unique<Fl_Double_Window>(10, 10, 100, 100, "extra");
    again->end();
    window->trackWindow("line", again.get());
    EXPECT_EQ(again->x(), 320);
    EXPECT_EQ(again->y(), 140);
    EXPECT_EQ(again->w(), 410);
    EXPECT_EQ(again->h(), 260);
}

// The zoom keys step through FLTK's table: from a zoom chosen at start to fit the screen (which
// may lie between steps), from values a float carries a little below a step, and held at both
// ends.
TEST(ZoomSteps, TheNextStepIsFltksFromAnyZoom) {
    using quarn::gui::WindowSettings;
    struct Case {
        float zoom;
        int direction;
        float next;
    };
    const Case cases[] = {
        {1.0f, 1, 1.1f},        {1.0f, -1, 0.9f},    {1.1f, 1, 1.2f},    {1.2f, 1, 4.f / 3},
        {1.19999f, 1, 4.f / 3}, {4.f / 3, -1, 1.2f}, {1.05f, 1, 1.1f},   {1.05f, -1, 0.9f},
        {3.0f, 1, 3.0f},        {0.5f, -1, 0.5f},    {0.5f, 1, 2.f / 3}, {2.4f, 1, 3.0f},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(WindowSettings::nextZoomStep(c.zoom, c.direction), c.next)
            << "from " << c.zoom << " by " << c.direction;
    }
}
