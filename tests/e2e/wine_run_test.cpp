// The Windows program, ondrix.exe, under wine on the test's X server: the technician's session
// through the window, with ondrix-sim behind the wine serial port COM12, and the port field's
// drop-down over the COM ports wine lists.
//
// One wine prefix serves the whole test program (its first start takes most of a minute); it is
// made afresh in the build folder each time. wine draws its own fonts, so texts are compared
// with pictures of the same widgets taken from ondrix.exe under wine (tests/e2e/wine/*.png;
// ONDRIX_WINE_RECORD=1 writes them anew, to be looked at before they are committed). They are
// taken with wine's own Tahoma (Debian's fonts-wine, which scripts/test installs), put into the
// prefix as the face of the program's texts. Whether wine smooths it may depend on the machine's
// font settings, so pictures are compared as ink, one pixel either way (`sameText`). Colours
// (read-outs, lamps, editors) are the program's own and checked as on Linux.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <utility>

#include "session.hpp"

using namespace quarn::e2e;
using namespace quarn::e2e::layout;
namespace fs = std::filesystem;

namespace {

const std::string prefix = WINE_PREFIX;
const std::string wineFonts = "/usr/share/wine/fonts"; // Debian's fonts-wine

// Wine turns Windows file names into Unix ones in the locale's character set: a UTF-8 locale,
// also where the tests run with an empty environment, so that "Jürgen" is the same folder on
// both sides.
std::vector<std::string> wineEnvironment(const std::string& home) {
    return {"LANG=C.UTF-8",
            "WINEPREFIX=" + prefix,
            "WINEDEBUG=-all",
            "WINEDLLOVERRIDES=mscoree,mshtml=",
            "DISPLAY=" + displayName(),
            "HOME=" + home};
}

std::int64_t now() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string localStampOf(std::int64_t seconds, const char* format) {
    const auto clock = static_cast<std::time_t>(seconds);
    std::tm local{};
    localtime_r(&clock, &local);
    char text[64];
    return std::string(text, std::strftime(text, sizeof text, format, &local));
}

// A picture file read back through ImageMagick's convert (as binary PPM in `scratch`); an empty
// image when it cannot be read.
Image readPicture(const std::string& path, const std::string& scratch) {
    if (runTool({"convert", path, "-depth", "8", "ppm:" + scratch}) != 0) {
        return {};
    }
    std::ifstream file(scratch, std::ios::binary);
    std::string magic;
    int w = 0;
    int h = 0;
    int maximum = 0;
    file >> magic >> w >> h >> maximum;
    file.get(); // the one white-space character before the pixels
    if (!file || magic != "P6" || w <= 0 || h <= 0 || maximum != 255) {
        return {};
    }
    Image image(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            unsigned char rgb[3];
            if (!file.read(reinterpret_cast<char*>(rgb), 3)) {
                return {};
            }
            image.set(x, y, std::uint32_t{rgb[0]} << 16 | std::uint32_t{rgb[1]} << 8 | rgb[2]);
        }
    }
    return image;
}

// Ink: a pixel darker than half brightness. The program writes its texts in black on light
// boxes (the green of a read-out's field is lighter than that), so the ink is the text alone;
// the half-covered edge pixels that smoothing adds fall to one side or the other.
bool isInk(std::uint32_t rgb) {
    const auto r = static_cast<int>(rgb >> 16 & 0xFF);
    const auto g = static_cast<int>(rgb >> 8 & 0xFF);
    const auto b = static_cast<int>(rgb & 0xFF);
    return 299 * r + 587 * g + 114 * b < 128 * 1000;
}

// Ink pixels of `a` with no ink of `b` at the same place or next to it (the eight neighbours).
int strayInk(const Image& a, const Image& b) {
    int stray = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (!isInk(a.at(x, y))) {
                continue;
            }
            bool near = false;
            for (int ny = std::max(y - 1, 0); ny <= std::min(y + 1, b.height() - 1); ++ny) {
                for (int nx = std::max(x - 1, 0); nx <= std::min(x + 1, b.width() - 1); ++nx) {
                    near = near || isInk(b.at(nx, ny));
                }
            }
            stray += near ? 0 : 1;
        }
    }
    return stray;
}

// Two pictures of a widget show the same text: the same size, and every ink pixel of either has
// ink of the other within one pixel. Smoothing, or its absence, moves the edge of a stroke by
// at most that pixel; another letter or digit, or the text set elsewhere, leaves strokes where
// the other picture has none.
bool sameText(const Image& a, const Image& b) {
    return a.width() == b.width() && a.height() == b.height() && strayInk(a, b) == 0 &&
           strayInk(b, a) == 0;
}

class WineRun : public Session {
protected:
    static void SetUpTestSuite() {
        std::error_code ignored;
        fs::remove_all(prefix, ignored);
        fs::create_directories(prefix + "-home", ignored);
        Process boot({WINE, "wineboot", "--init"}, wineEnvironment(prefix + "-home"), ".",
                     prefix + "-boot.out");
        if (boot.waitForExit(240).value_or(-1) != 0) {
            setUpProblem = "wineboot did not make the prefix; see " + prefix + "-boot.out";
            return;
        }
        // FLTK asks Windows for "Microsoft Sans Serif", which wine does not have; left alone,
        // wine takes whatever sans-serif face the machine's fontconfig offers first, smoothed
        // or not as the machine's settings say. Tahoma from fonts-wine in the prefix's fonts
        // folder, named as its substitute, draws the texts on every machine alike.
        const std::string fonts = prefix + "/drive_c/windows/Fonts";
        fs::create_directories(fonts, ignored);
        for (const char* face : {"tahoma.ttf", "tahomabd.ttf"}) {
            std::error_code failed;
            fs::copy_file(wineFonts + "/" + face, fonts + "/" + face,
                          fs::copy_options::overwrite_existing, failed);
            if (failed) {
                setUpProblem = wineFonts + "/" + face + " not copied into the prefix (is " +
                               "fonts-wine installed?): " + failed.message();
                return;
            }
        }
        if (!inPrefix({WINE, "reg", "add",
                       R"(HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes)", "/v",
                       "Microsoft Sans Serif", "/d", "Tahoma", "/f"})) {
            setUpProblem = "wine reg add of the font substitute failed";
        }
    }
    static void TearDownTestSuite() { inPrefix({WINESERVER_TOOL, "-k"}); }

    // Runs a wine tool in the prefix; its output, or nothing when it did not end with 0.
    static std::optional<std::string> inPrefix(const std::vector<std::string>& command) {
        const std::string output = prefix + "-tool.out";
        std::error_code ignored;
        fs::remove(output, ignored);
        Process tool(command, wineEnvironment(prefix + "-home"), ".", output);
        if (tool.waitForExit(120).value_or(-1) != 0) {
            return std::nullopt;
        }
        return readFile(output);
    }

    // Makes wine serial ports the way a wine user does: a value COMn under
    // HKLM\Software\Wine\Ports naming the Unix device. wine reads them when its server starts
    // and then makes dosdevices/comn and the entry in the system's serial-port list; a bare
    // dosdevices link opens, but is not listed. So the server is stopped here.
    static void definePorts(const std::vector<std::pair<std::string, std::string>>& ports) {
        for (const auto& [name, device] : ports) {
            ASSERT_TRUE(inPrefix({WINE, "reg", "add", R"(HKLM\Software\Wine\Ports)", "/v", name,
                                  "/d", device, "/f"}))
                << "wine reg add " << name;
        }
        inPrefix({WINESERVER_TOOL, "-k"});
        inPrefix({WINESERVER_TOOL, "-w"});
    }

    // The COM port numbers of the system's serial-port list, in order.
    static std::vector<int> listedComPorts() {
        std::vector<int> numbers;
        const auto answer =
            inPrefix({WINE, "reg", "query", R"(HKLM\HARDWARE\DEVICEMAP\SERIALCOMM)"});
        if (!answer) {
            return numbers;
        }
        const std::regex entry(R"(REG_SZ\s+COM(\d+)\s*$)");
        std::istringstream lines(*answer);
        std::smatch match;
        for (std::string line; std::getline(lines, line);) {
            if (std::regex_search(line, match, entry)) {
                numbers.push_back(std::stoi(match[1]));
            }
        }
        std::sort(numbers.begin(), numbers.end());
        return numbers;
    }

    void startSimulator(const std::vector<std::string>& simulatorOptions) {
        ASSERT_TRUE(setUpProblem.empty()) << setUpProblem;
        simulator = std::make_unique<Simulator>(folder, simulatorOptions);
        ASSERT_TRUE(simulator->ready(10)) << "ondrix-sim made no port link";
    }
    // The program's settings in the prefix are kept from run to run: "reconnect by itself" is
    // set for each run, off unless the run asks for it (the others pull the cable to see what a
    // failure shows).
    static void setReconnect(bool on) {
        std::error_code ignored;
        for (const auto& user : fs::directory_iterator(prefix + "/drive_c/users", ignored)) {
            const fs::path roaming = user.path() / "AppData" / "Roaming";
            if (!fs::is_directory(roaming, ignored)) {
                continue;
            }
            fs::create_directories(roaming / "quarn", ignored);
            const std::string file = (roaming / "quarn" / "ondrix.prefs").string();
            std::string kept;
            for (const std::string& line : linesOf(readFile(file))) {
                if (line.rfind("reconnect:", 0) != 0) {
                    kept += line + "\n";
                }
            }
            const std::string group = "[.]\n\n";
            const auto at = kept.find(group);
            if (at == std::string::npos) {
                kept = "; FLTK preferences file format 1.0\n; vendor: quarn\n; application: "
                       "ondrix\n\n" +
                       group + kept;
            }
            kept.insert(kept.find(group) + group.size(), on ? "reconnect:1\n" : "reconnect:0\n");
            std::ofstream(file, std::ios::binary) << kept;
        }
    }
    void startProgram(bool reconnect = false) {
        setReconnect(reconnect);
        std::vector<std::string> command{WINE, ONDRIX_EXE};
        command.insert(command.end(), programOptions.begin(), programOptions.end());
        program = std::make_unique<Process>(command, wineEnvironment(folder + "/home"),
                                            workFolder(), folder + "/ondrix.out");
        ASSERT_TRUE(window.find("Ondrix", 60)) << "the window \"Ondrix\" did not appear";
    }
    void startWine(const std::vector<std::string>& simulatorOptions, bool reconnect = false) {
        ASSERT_NO_FATAL_FAILURE(startSimulator(simulatorOptions));
        // COM12 of wine is the simulator's terminal (the link follows it when it moves).
        const std::string com = prefix + "/dosdevices/com12";
        std::error_code ignored;
        fs::remove(com, ignored);
        fs::create_symlink(simulator->port(), com);
        ASSERT_NO_FATAL_FAILURE(startProgram(reconnect));
    }

    // Opens the port field's drop-down, keeps a screenshot of the open list as `shot`.png in
    // the run folder, and picks the entry `index` (from 0) with the keyboard.
    void pickPort(std::size_t index, const std::string& shot) {
        const Image closed = window.grab(belowPortField);
        window.click(portListButton.centre());
        EXPECT_TRUE(waitFor([&] { return !sameImage(window.grab(belowPortField), closed); }, 5))
            << "no list opened below the port field";
        saveScreenshot(folder + "/" + shot + ".png");
        for (std::size_t i = 0; i <= index; ++i) {
            window.key("Down");
        }
        window.key("Return");
        EXPECT_TRUE(waitFor([&] { return sameImage(window.grab(belowPortField), closed); }, 5))
            << "the list did not close after the pick";
    }
    static bool sameImage(const Image& a, const Image& b) {
        if (a.width() != b.width() || a.height() != b.height()) {
            return false;
        }
        for (int y = 0; y < a.height(); ++y) {
            for (int x = 0; x < a.width(); ++x) {
                if (a.at(x, y) != b.at(x, y)) {
                    return false;
                }
            }
        }
        return true;
    }
    // The drop-down button at the right end of the port field, and where its list opens.
    static constexpr int listButtonWidth = 20;
    static constexpr Rect portListButton{portInput.x + portInput.w - listButtonWidth, portInput.y,
                                         listButtonWidth, portInput.h};
    static constexpr Rect belowPortField{portInput.x, portInput.y + portInput.h + 2, portInput.w,
                                         40};

    // `area` of the window looks exactly as in the picture `name` taken under wine.
    bool looks(Rect area, const std::string& name, double seconds) const {
        const std::string reference = std::string(WINE_REFERENCES) + "/" + name + ".png";
        if (std::getenv("ONDRIX_WINE_RECORD") != nullptr) {
            // Recording: the picture at the end of the time allowed.
            waitFor([] { return false; }, seconds);
            saveImage(window.grab(area), reference.substr(0, reference.size() - 4));
            return true;
        }
        const std::string shot = folder + "/" + name;
        const Image picture = readPicture(reference, shot + "-expected.ppm");
        if (picture.width() == 0) {
            ADD_FAILURE() << "cannot read " << reference;
            return false;
        }
        return waitFor(
            [&] {
                const Image shown = window.grab(area);
                if (sameText(shown, picture)) {
                    return true;
                }
                saveImage(shown, shot); // the last one seen, when the time runs out
                return false;
            },
            seconds);
    }
    void expectStatus(const std::string& status, double seconds) {
        EXPECT_TRUE(looks(statusBox, "status-" + status, seconds))
            << "the status box should show " << status << " (see " << folder << "/status-" << status
            << ".png)";
    }

    // The save dialog of Windows (wine's): takes the file name it offers in the program's
    // folder. The new file's path.
    std::string saveOffered(Rect button, const std::string& ext,
                            const std::string& title = "Choose csv logging file") {
        return saveOfferedAt([&] { window.click(button.centre()); }, ext, title);
    }
    // The same, with the dialog opened by `press`.
    std::string saveOfferedAt(const std::function<void()>& press, const std::string& ext,
                              const std::string& title) {
        std::vector<std::string> existing;
        const auto files = [&] {
            std::vector<std::string> found;
            for (const auto& entry : fs::directory_iterator(workFolder())) {
                // A CSV log's events file appears beside it: it is not the file saved.
                const std::string name = entry.path().filename().string();
                if (entry.path().extension() == ext && !name.ends_with(".events.csv")) {
                    found.push_back(entry.path().string());
                }
            }
            return found;
        };
        existing = files();
        press();
        std::optional<Dialog> dialog;
        if (!waitFor([&] { return (dialog = findDialog(title)).has_value(); }, 20)) {
            ADD_FAILURE() << "no file dialog \"" << title << "\"";
            return "";
        }
        // The name field has the keyboard; the pointer over the dialog gives it the focus.
        const Point middle = dialog->frame.centre();
        runTool({"xdotool", "mousemove", std::to_string(middle.x), std::to_string(middle.y)});
        waitFor([] { return false; }, 0.5); // the dialog fills its folder list first
        runTool({"xdotool", "key", "Return"});
        EXPECT_TRUE(waitFor([&] { return dialogGone(title); }, 10)) << "the dialog stays open";
        std::string made;
        waitFor(
            [&] {
                for (const std::string& file : files()) {
                    if (std::find(existing.begin(), existing.end(), file) == existing.end()) {
                        made = file;
                    }
                }
                return !made.empty() && !readFile(made).empty();
            },
            10);
        if (made.empty()) {
            ADD_FAILURE() << "no new " << ext << " file in " << workFolder();
        }
        return made;
    }

    // Answers the open dialog `title`, which starts in the program's folder, with the bare
    // `name` of a file there; false when the dialog does not come or does not go.
    static bool openByName(const std::string& title, const std::string& name) {
        std::optional<Dialog> dialog;
        if (!waitFor([&] { return (dialog = findDialog(title)).has_value(); }, 20)) {
            return false;
        }
        const Point middle = dialog->frame.centre();
        runTool({"xdotool", "mousemove", std::to_string(middle.x), std::to_string(middle.y)});
        waitFor([] { return false; }, 0.5); // the dialog fills its folder list first
        runTool({"xdotool", "type", "--delay", "20", name});
        runTool({"xdotool", "key", "Return"});
        return waitFor([&] { return dialogGone(title); }, 10);
    }
    // The X window whose title matches `pattern` (xdotool's, ASCII only: see below), moved to
    // `at` on the screen; false when none appears.
    static bool placeWindow(const std::string& pattern, Point at, double seconds) {
        if (!waitFor(
                [&] {
                    return runTool({"xdotool", "search", "--name", pattern}) == 0;
                },
                seconds)) {
            return false;
        }
        return runTool({"xdotool", "search", "--name", pattern, "windowmove", "--sync",
                        std::to_string(at.x), std::to_string(at.y)}) == 0;
    }
    static void clickScreen(Point at) {
        runTool({"xdotool", "mousemove", std::to_string(at.x), std::to_string(at.y), "mousedown",
                 "1", "sleep", "0.1", "mouseup", "1"});
    }

    // Where the program runs and its dialogs start: the run folder unless a test names another.
    std::string workFolder() const { return workIn.empty() ? folder : workIn; }
    std::string workIn;
    std::vector<std::string> programOptions;

    static std::string setUpProblem; // empty when the prefix is ready
};

std::string WineRun::setUpProblem;

// Lines of a file written on Windows: every line ends with CR LF; the text without the CRs.
std::string windowsText(const std::string& content, bool& crlf) {
    crlf = !content.empty() && content.back() == '\n';
    std::string text;
    for (std::size_t i = 0; i < content.size(); ++i) {
        if (content[i] == '\n' && (i == 0 || content[i - 1] != '\r')) {
            crlf = false;
        }
        if (content[i] != '\r') {
            text += content[i];
        }
    }
    return text;
}

} // namespace

// The comparison on texts drawn by ImageMagick in the same Tahoma, smoothed and not: the same
// text passes, a text that differs in one character does not. (ImageMagick sets unsmoothed text
// wider than smoothed, so the two are not compared with each other here; the runs under wine
// compare both kinds with the same pictures.)
TEST(WinePictures, SameTextMatchesAndOneCharacterMoreOrOtherDoesNot) {
    const std::string tahoma = wineFonts + "/tahoma.ttf";
    ASSERT_TRUE(fileExists(tahoma)) << "fonts-wine is not installed";
    const std::string scratch = std::string(E2E_RUNS) + "/WinePictures";
    fs::create_directories(scratch);
    const auto drawn = [&](const std::string& text, bool smoothed) {
        const std::string png = scratch + "/text.png";
        EXPECT_EQ(
            runTool({"convert", "-size", "250x50", "xc:#f0f0f0", "-font", tahoma, "-pointsize",
                     "14", "-fill", "black", smoothed ? "-antialias" : "+antialias", "-gravity",
                     "center", "-annotate", "+0+0", text, png}),
            0);
        return readPicture(png, scratch + "/text.ppm");
    };
    struct Case {
        const char* shown;
        const char* picture;
        bool same;
    };
    const Case cases[] = {
        {"CONNECTED", "CONNECTED", true},
        {"SN 0082-2303-000417", "SN 0082-2303-000417", true},
        {"CONNECTED", "NOT_CONNECTED", false},
        {"WRITE_FAILED", "READ_FAILED", false},
        {"5000.0", "5500.0", false},
        {"5000.0", "5000.8", false},
        {"5000.0", "3000.0", false},
        {"5000.0", "6000.0", false},
        {"SN 0082-2303-000417", "SN 0082-2303-000411", false},
        {"Quarn Energy Systems", "Quarn Energy System", false},
    };
    for (const Case& c : cases) {
        for (const bool smoothed : {false, true}) {
            const Image shown = drawn(c.shown, smoothed);
            ASSERT_GT(shown.width(), 0);
            EXPECT_EQ(sameText(shown, drawn(c.picture, smoothed)), c.same)
                << '"' << c.shown << "\", \"" << c.picture << '"'
                << (smoothed ? ", smoothed" : ", unsmoothed");
        }
    }
}

TEST_F(WineRun, TechnicianSessionOnCom12) {
    startWine({"--type", "battery"});
    const State initial = deviceState();
    ASSERT_EQ(initial.count("type"), 1U) << "no state report from the simulator";
    expectStatus("NOT_CONNECTED", 10);

    // A COM port that does not exist.
    window.typeInto(portInput.centre(), "COM13");
    window.click(connectButton.centre());
    expectStatus("COULD_NOT_OPEN_DEVICE", 10);
    EXPECT_EQ(simulator->requestsFor(0x03), 0);

    // COM12 is opened as \\.\COM12; the identification texts and the live values arrive.
    window.typeInto(portInput.centre(), "COM12");
    window.click(connectButton.centre());
    expectStatus("CONNECTED", 15);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(looks(identificationBox(i), "battery-text-" + std::to_string(i + 1), 15))
            << "identification text " << i + 1;
    }
    EXPECT_TRUE(waitFor([&] { return readoutsFilled(true); }, 30))
        << "every read-out of the Values tab shows a value";
    for (const int lamp : {RelayOn, UacOk, FreqOk, Working}) {
        EXPECT_TRUE(isGreenLamp(window.pixel(valuesLamp(lamp))))
            << "Values lamp " << lamp << " is " << rgbText(window.pixel(valuesLamp(lamp)));
    }
    EXPECT_TRUE(looks(valuesReadout(Pmax).text(), "battery-pmax", 5)) << "PMAX as the device holds";

    // CSV logging into the name offered by the Windows save dialog.
    const std::int64_t logFrom = now();
    const std::string csv = saveOffered(logButton, ".csv");
    const std::int64_t logUntil = now();
    ASSERT_FALSE(csv.empty());
    const std::string csvName = fs::path(csv).filename().string();
    const std::regex csvPattern(std::regex_replace(text(initial, 1) + "-" + text(initial, 3),
                                                   std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
                                R"(-\d{4}-\d\d-\d\d_\d\dh_\d\dm_\d\ds\.csv)");
    EXPECT_TRUE(std::regex_match(csvName, csvPattern)) << csvName;
    const std::string stamp = csvName.substr(csvName.size() - 4 - 22, 22);
    EXPECT_GE(stamp, localStampOf(logFrom, "%Y-%m-%d_%Hh_%Mm_%Ss")) << csvName;
    EXPECT_LE(stamp, localStampOf(logUntil, "%Y-%m-%d_%Hh_%Mm_%Ss")) << csvName;

    // A parameter written and read back: UDCLOW on the Battery tab (written at index 120, read
    // at index 50).
    showTab(deviceTab);
    const Editor editor = single(20, 260);
    ASSERT_TRUE(waitFor([&] { return window.pixel(editor.field()) == editorGreen; }, 20))
        << "the editor did not turn green after its read; it is "
        << rgbText(window.pixel(editor.field()));
    window.typeInto(editor.input(), "45.5");
    window.key("Return");
    EXPECT_TRUE(waitFor([&] { return window.pixel(editor.field()) == editorBlue; }, 5))
        << "an edited value turns blue; it is " << rgbText(window.pixel(editor.field()));
    window.click(editor.send.centre());
    EXPECT_TRUE(waitFor([&] { return simulator->requestsFor(0x10, 120) > 0; }, 10))
        << "no write of index 120 reached the device";
    const int readsBefore = simulator->requestsFor(0x03, 50);
    EXPECT_TRUE(waitFor([&] { return window.pixel(editor.field()) == editorGreen; }, 15))
        << "after the write the register is read back and shown green";
    EXPECT_GT(simulator->requestsFor(0x03, 50), readsBefore) << "index 50 read back";
    EXPECT_EQ(word(deviceState(), 50), 455);

    // The error log, saved through the dialog.
    showTab(errorTab);
    EXPECT_TRUE(waitFor([&] { return lastErrorRecord(simulator->exchanges()).size() == 20; }, 15))
        << "the device sent no error record";
    const std::int64_t savedFrom = now();
    const std::string errorLog = saveOffered(saveErrorButton, ".txt");
    ASSERT_FALSE(errorLog.empty());
    bool crlf = false;
    const std::string errorText = windowsText(readFile(errorLog), crlf);
    EXPECT_TRUE(crlf) << "every line of the error log ends with CR LF";
    const std::vector<std::string> lines = linesOf(errorText);
    ASSERT_EQ(lines.size(), 9U) << errorText;
    EXPECT_EQ(lines[0], text(initial, 1) + "-" + text(initial, 3));
    EXPECT_GE(lines[2], localStampOf(savedFrom, "%Y-%m-%d_%H:%M:%S"));
    EXPECT_LE(lines[2], localStampOf(now(), "%Y-%m-%d_%H:%M:%S"));
    const std::vector<std::string> table = errorTableLines(lastErrorRecord(simulator->exchanges()));
    for (std::size_t row = 0; row < 5; ++row) {
        EXPECT_EQ(lines[4 + row], table[row]) << "table line " << row;
    }

    // The CSV file: lines at the 3 s interval, CR LF, values as the device sent them.
    showTab(valuesTab);
    // A Windows save dialog is modal and holds the polling cycle while it is open (3 s and more
    // under wine): values older than their period are dropped meanwhile, and the lines written
    // right after it are blank, as they must be. Lines with every value follow once the register
    // cache has read the values again.
    const auto filledLines = [&] {
        bool ignored = false;
        return checkCsv(windowsText(readFile(csv), ignored), simulator->exchanges(),
                        scales(deviceState()))
            .filledLines;
    };
    EXPECT_TRUE(waitFor([&] { return csvLines(csv) >= 4 && filledLines() >= 2; }, 40))
        << readFile(csv);
    window.click(logButton.centre());
    waitFor([] { return false; }, 0.5);
    const std::string csvText = windowsText(readFile(csv), crlf);
    EXPECT_TRUE(crlf) << "every line of the CSV file ends with CR LF";
    const CsvCheck check = checkCsv(csvText, simulator->exchanges(), scales(deviceState()));
    for (const std::string& problem : check.problems) {
        ADD_FAILURE() << csv << ": " << problem;
    }
    EXPECT_GE(check.dataLines, 3);
    EXPECT_GE(check.filledLines, 2) << csvText;

    // The cable pulled while connected: the next call on the port fails, the read-outs go
    // blank.
    simulator->pullCable();
    // Under wine the write of the next request is the call that fails first.
    EXPECT_TRUE(looks(statusBox, "status-WRITE_FAILED", 15))
        << "the status box should show WRITE_FAILED (see " << folder << "/status-WRITE_FAILED.png)";
    EXPECT_TRUE(waitFor([&] { return readoutsFilled(false); }, 10)) << "every read-out is blanked";
    // Plugged back in: Connect works again.
    simulator->plugIn();
    ASSERT_TRUE(waitFor([&] { return fileExists(simulator->port()); }, 10));
    window.click(connectButton.centre());
    expectStatus("CONNECTED", 15);
    EXPECT_TRUE(waitFor([&] { return readoutsFilled(true); }, 30))
        << "the read-outs fill again after reconnecting";

    window.click(disconnectButton.centre());
    EXPECT_TRUE(waitFor([&] { return simulator->logHasNote("port closed"); }, 10))
        << "the program did not close the port";
    expectStatus("NOT_CONNECTED", 10);
    EXPECT_TRUE(waitFor([&] { return readoutsFilled(false); }, 5)) << "every read-out is blanked";
    closeWindow();
    EXPECT_EQ(simulator->stop(), 0) << "ondrix-sim ends cleanly";
}

TEST_F(WineRun, PortListOffersWineComPortsAndThePickedOneConnects) {
    ASSERT_NO_FATAL_FAILURE(startSimulator({"--type", "battery"}));
    // Two wine ports, both leading to the simulator's terminal, so that either pick can be
    // seen reaching the device.
    ASSERT_NO_FATAL_FAILURE(
        definePorts({{"COM5", simulator->port()}, {"COM12", simulator->port()}}));
    ASSERT_NO_FATAL_FAILURE(startProgram());
    EXPECT_TRUE(fileExists(prefix + "/dosdevices/com5"));
    EXPECT_TRUE(fileExists(prefix + "/dosdevices/com12"));
    // wine may add ports of its own for the machine's ttyS nodes; the list holds them as well,
    // by number.
    const std::vector<int> listed = listedComPorts();
    const auto position = [&](int number) {
        return static_cast<std::size_t>(std::find(listed.begin(), listed.end(), number) -
                                        listed.begin());
    };
    ASSERT_LT(position(5), listed.size()) << "wine did not list COM5";
    ASSERT_LT(position(12), listed.size()) << "wine did not list COM12";
    expectStatus("NOT_CONNECTED", 10);

    // The first pick, COM5: Connect reaches the device.
    pickPort(position(5), "port-list-com5");
    window.click(connectButton.centre());
    expectStatus("CONNECTED", 15);
    EXPECT_TRUE(waitFor([&] { return simulator->requestsFor(0x03) > 0; }, 10))
        << "no request reached the device through COM5";
    window.click(disconnectButton.centre());
    EXPECT_TRUE(waitFor([&] { return simulator->logHasNote("port closed"); }, 10))
        << "the program did not close COM5";
    expectStatus("NOT_CONNECTED", 10);

    // The list is made anew at each opening; COM12 picked, the session runs through it.
    pickPort(position(12), "port-list-com12");
    const int requestsBefore = simulator->requestsFor(0x03);
    window.click(connectButton.centre());
    expectStatus("CONNECTED", 15);
    EXPECT_TRUE(looks(identificationBox(0), "battery-text-1", 15)) << "identification text 1";
    EXPECT_TRUE(waitFor([&] { return simulator->requestsFor(0x03) > requestsBefore; }, 10))
        << "no request reached the device through COM12";
    window.click(disconnectButton.centre());
    expectStatus("NOT_CONNECTED", 10);
    closeWindow();
    EXPECT_EQ(simulator->stop(), 0) << "ondrix-sim ends cleanly";

    // The ports go again, so that a later test in this prefix links its own COM12.
    inPrefix({WINE, "reg", "delete", R"(HKLM\Software\Wine\Ports)", "/f"});
}

// ondrix.exe run in C:\users\Jürgen\WR_Süd_1, where its dialogs start: the CSV log and a
// parameter set are saved there under the names offered, the set is opened again (its rows fill
// the window's table) and the log opens in the trend window (its title names the file). Narrow
// file calls on Windows take the ANSI code page and miss every file in such a folder.
TEST_F(WineRun, FilesInAFolderNamedBeyondAsciiAreSavedAndOpenedAgain) {
    workIn = prefix + "/drive_c/users/J\xC3\xBCrgen/WR_S\xC3\xBC"
                      "d_1";
    std::error_code ignored;
    fs::remove_all(fs::path(workIn).parent_path(), ignored);
    ASSERT_TRUE(fs::create_directories(workIn));
    // No remembered dialog folders from the runs before: every dialog starts in the folder above.
    programOptions = {"--fresh"};
    startWine({"--type", "battery"});
    window.typeInto(portInput.centre(), "COM12");
    window.click(connectButton.centre());
    expectStatus("CONNECTED", 15);
    ASSERT_TRUE(waitFor([&] { return readoutsFilled(true); }, 30)) << "the read-outs fill";

    // The CSV log, a few lines long.
    const std::string csv = saveOffered(logButton, ".csv");
    ASSERT_FALSE(csv.empty()) << "no CSV log in " << workIn;
    EXPECT_TRUE(waitFor([&] { return csvLines(csv) >= 3; }, 30)) << readFile(csv);
    window.click(logButton.centre());

    // The parameter set window (Ctrl+P over the Battery tab) at a known place on the screen.
    showTab(deviceTab);
    const Point sets{720, 0};
    const Point overTab{window.origin().x + 400, window.origin().y + 517};
    runTool({"xdotool", "mousemove", std::to_string(overTab.x), std::to_string(overTab.y)});
    window.key("ctrl+p");
    ASSERT_TRUE(placeWindow("^Ondrix .+ Parameter set$", sets, 20))
        << "no window \"Ondrix – Parameter set\"";
    // Save… (at 10, 10, 90 x 28 in the window) once every parameter has been read: before that
    // the window says so and asks nothing, so it is pressed again until the dialog comes.
    const std::string par = saveOfferedAt(
        [&] {
            waitFor(
                [&] {
                    clickScreen({sets.x + 55, sets.y + 24});
                    return waitFor([] { return findDialog("Save parameter set").has_value(); }, 3);
                },
                60);
        },
        ".par", "Save parameter set");
    ASSERT_FALSE(par.empty()) << "no parameter set in " << workIn;
    EXPECT_TRUE(waitFor(
        [&] {
            bool crlf = false;
            const std::vector<std::string> lines = linesOf(windowsText(readFile(par), crlf));
            return !lines.empty() && lines.back() == "end;39";
        },
        10))
        << readFile(par);

    // Open… (at 110, 10) the same file: the table (below the buttons, above the progress line)
    // fills with its 39 rows; a file that does not open leaves it empty and says so below.
    const Rect table{sets.x + 10, sets.y + 60, 690, 400};
    const Image empty = grabScreen(table);
    clickScreen({sets.x + 155, sets.y + 24});
    ASSERT_TRUE(openByName("Open parameter set", fs::path(par).filename().string()));
    // Compared only with no dialog on the screen: the dialog itself lies over the table.
    EXPECT_TRUE(waitFor(
        [&] {
            return dialogGone("Open parameter set") &&
                   grabScreen(table).differences(empty, 0) > 2000;
        },
        10))
        << "the table shows no rows of the opened set";
    saveScreenshot(folder + "/parameter-set-opened.png");
    // Escape closes it (an FLTK window's own key), leaving the trend window the screen.
    runTool({"xdotool", "mousemove", std::to_string(table.centre().x),
             std::to_string(table.centre().y), "key", "Escape"});

    // The CSV log in the trend window: a Values read-out double-clicked opens it, "Open csv
    // log..." (at 485, 8, 110 x 25) shows the file and the title names it.
    showTab(valuesTab);
    window.click(valuesReadout(AcPower).field());
    runTool({"xdotool", "click", "--repeat", "2", "--delay", "80", "1"});
    Window trend; // wherever wine puts it: its title is plain ASCII, found as the main window's
    ASSERT_TRUE(trend.find("Ondrix trend", 20)) << "no trend window";
    trend.click({540, 20});
    ASSERT_TRUE(openByName("Open csv log", fs::path(csv).filename().string()));
    EXPECT_TRUE(waitFor(
        [&] {
            return runTool({"xdotool", "search", "--name", "^Ondrix trend - .+\\.csv"}) == 0;
        },
        15))
        << "the trend window does not show the log";
    saveScreenshot(folder + "/trend-log-opened.png");

    window.click(disconnectButton.centre());
    closeWindow();
    EXPECT_EQ(simulator->stop(), 0) << "ondrix-sim ends cleanly";
    fs::remove_all(fs::path(workIn).parent_path(), ignored);
}

// ondrix.exe through a serial device server: ondrix-sim serving over TCP with its answers cut
// into pieces with pauses between them, the port typed as tcp://127.0.0.1:PORT. Winsock under
// wine carries the frames; the device is identified and the Values tab fills as over COM12.
TEST_F(WineRun, ThroughADeviceServerOverTcp) {
    ASSERT_NO_FATAL_FAILURE(startSimulator(
        {"--type", "battery", "--tcp", freeTcpPort(), "--tcp-cuts", "3", "--tcp-pause", "30000"}));
    ASSERT_NO_FATAL_FAILURE(startProgram());
    window.typeInto(portInput.centre(), simulator->port());
    window.click(connectButton.centre());
    expectStatus("CONNECTED", 20);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(looks(identificationBox(i), "battery-text-" + std::to_string(i + 1), 15))
            << "identification text " << i + 1;
    }
    EXPECT_TRUE(waitFor([&] { return readoutsFilled(true); }, 30))
        << "every read-out of the Values tab shows a value";
    EXPECT_TRUE(looks(valuesReadout(Pmax).text(), "battery-pmax", 5)) << "PMAX as the device holds";
    EXPECT_TRUE(waitFor([&] { return simulator->requestsFor(0x03) >= 30; }, 30));

    window.click(disconnectButton.centre());
    EXPECT_TRUE(waitFor([&] { return simulator->logHasNote("port closed"); }, 10))
        << "the program did not close the connection";
    expectStatus("NOT_CONNECTED", 10);
    EXPECT_TRUE(waitFor([&] { return readoutsFilled(false); }, 5)) << "every read-out is blanked";
    closeWindow();
    EXPECT_EQ(simulator->stop(), 0) << "ondrix-sim ends cleanly";
}

// The same device server dropping the connection after every 80 answers and taking the next
// one at once, with "reconnect by itself" on: Winsock under wine reports the drop, ondrix.exe
// connects again, identifies the unit and polls on without a click.
TEST_F(WineRun, ADroppedTcpConnectionIsPolledAgainWithoutAClick) {
    ASSERT_NO_FATAL_FAILURE(
        startSimulator({"--type", "battery", "--tcp", freeTcpPort(), "--tcp-drop", "80"}));
    ASSERT_NO_FATAL_FAILURE(startProgram(true));
    window.typeInto(portInput.centre(), simulator->port());
    window.click(connectButton.centre());
    ASSERT_NO_FATAL_FAILURE(expectPolledAgainAfterDrops(*simulator, 2, "ondrix.exe"));
    window.click(disconnectButton.centre());
    expectStatus("NOT_CONNECTED", 10);
    closeWindow();
    EXPECT_EQ(simulator->stop(), 0) << "ondrix-sim ends cleanly";
}

namespace {

// The line window of ondrix.exe: a click on the status box opens "Ondrix – Line", and its rows
// move while the device answers. Checked without pictures: the title through xdotool, the table
// changing between two grabs, and a screenshot in the run folder to look at.
TEST_F(WineRun, StatusBoxOpensTheLineWindow) {
    startWine({"--type", "battery", "--fault", "corrupt", "--fault-rate", "5"});
    window.typeInto(portInput.centre(), "COM12");
    window.click(connectButton.centre());
    ASSERT_TRUE(waitFor([&] { return simulator->requestsFor(0x03) > 5; }, 20));
    window.click(statusBox.centre());
    // wine gives the title only as _NET_WM_NAME (UTF-8: the en dash), which xdotool reads; the
    // window is then moved below the connection panel. The pattern names no character beyond
    // ASCII: in the C locale (scripts/test in a minimal system runs with an empty environment)
    // xdotool's pattern would not match the dash.
    const std::string title = "^Ondrix .+ Line$";
    EXPECT_TRUE(waitFor(
        [&] {
            return runTool({"xdotool", "search", "--name", title}) == 0;
        },
        20))
        << "no window \"Ondrix – Line\"";
    ASSERT_EQ(runTool({"xdotool", "search", "--name", title, "windowmove", "0", "440"}), 0);
    const Rect table{20, 440 + 100, 530, 380}; // inside the line window at its least width
    waitFor([] { return false; }, 1);
    const Image before = grabScreen(table);
    EXPECT_TRUE(waitFor([&] { return grabScreen(table).differences(before, 0) > 0; }, 10))
        << "the table does not move";
    saveScreenshot(folder + "/line-window-wine.png");
}

// The COM port gone and back while ondrix.exe is connected with "reconnect by itself" on: the
// link under dosdevices removed and the cable
// pulled, then both restored. The program closes its handle, opens COM12 again once it is back
// and polls on without a click.
TEST_F(WineRun, ComPortGoneAndBackIsRecovered) {
    startWine({"--type", "battery"}, true);
    std::error_code ignored;
    const std::string com = prefix + "/dosdevices/com12";
    window.typeInto(portInput.centre(), "COM12");
    window.click(connectButton.centre());
    expectStatus("CONNECTED", 20);
    ASSERT_TRUE(waitFor([&] { return simulator->requestsFor(0x03) > 10; }, 20));

    fs::remove(com, ignored);
    simulator->pullCable();
    ASSERT_TRUE(waitFor([&] { return simulator->logHasNote("cable pulled"); }, 5));
    waitFor([] { return false; }, 3); // out for a while: the attempts to open COM12 fail
    const int before = simulator->requestsFor(0x03);
    simulator->plugIn();
    ASSERT_TRUE(simulator->ready(10));
    fs::create_symlink(simulator->port(), com);
    EXPECT_TRUE(waitFor([&] { return simulator->requestsFor(0x03) > before + 10; }, 20))
        << "no requests after COM12 came back";
    expectStatus("CONNECTED", 10);
    window.click(disconnectButton.centre());
    expectStatus("NOT_CONNECTED", 10);
}

} // namespace
