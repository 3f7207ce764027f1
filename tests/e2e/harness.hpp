#pragma once
// Whole-program runs: the real ondrix binary on a virtual X server of its own, with ondrix-sim
// on a pseudo-terminal as the inverter, driven only through the window with xdotool (pointer
// moves, clicks, keys) the way a technician would. What the program did is read back from
// outside: the simulator's frame log and state report, the files the program wrote, its exit
// code, and the screen, whose pixels are compared with FLTK widgets drawn the same size by this
// test program (so a text such as "READ_FAILED" is checked exactly, without OCR).
//
// Every wait is for a condition, bounded by a time-out; nothing sleeps a fixed time.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <FL/Enumerations.H>

namespace quarn::e2e {

struct Point {
    int x;
    int y;
};

struct Rect {
    int x;
    int y;
    int w;
    int h;
    constexpr Point centre() const { return {x + w / 2, y + h / 2}; }
};

// Calls `done` every 50 ms until it holds or `seconds` have passed; true when it held. The
// reference window's X events are handled meanwhile.
bool waitFor(const std::function<bool()>& done, double seconds);

std::string readFile(const std::string& path);
std::vector<std::string> linesOf(const std::string& text);
bool fileExists(const std::string& path);

// A child process with its standard output and error in files. Killed at the end if it still
// runs.
class Process {
public:
    Process() = default;
    Process(const std::vector<std::string>& command, const std::vector<std::string>& environment,
            const std::string& directory, const std::string& output);
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    bool running();
    void signal(int number) const;
    // The exit code once the process has ended within `seconds`; -1 for a signal, nullopt when
    // it still runs.
    std::optional<int> waitForExit(double seconds);

private:
    int pid_ = -1;
    std::optional<int> exitCode_;
};

// Runs a tool (xdotool, import) to its end on the test's display; its exit code.
int runTool(const std::vector<std::string>& command);

// The private X server of this test program (Xvfb, 1600x1200, started on first use) and the
// test program's own FLTK connection to it.
const std::string& displayName();

// Pixels of the screen, 0xRRGGBB.
class Image {
public:
    Image() = default;
    Image(int w, int h) : w_(w), h_(h), pixels_(static_cast<std::size_t>(w * h)) {}
    int width() const { return w_; }
    int height() const { return h_; }
    std::uint32_t at(int x, int y) const { return pixels_[static_cast<std::size_t>(y * w_ + x)]; }
    void set(int x, int y, std::uint32_t rgb) {
        pixels_[static_cast<std::size_t>(y * w_ + x)] = rgb;
    }
    // Pixels that differ between the two images, leaving out a frame `inset` pixels wide (where
    // the box of a widget meets what is behind it).
    int differences(const Image& other, int inset) const;

private:
    int w_ = 0;
    int h_ = 0;
    std::vector<std::uint32_t> pixels_;
};

// `area` of the screen (root window coordinates).
Image grabScreen(Rect area);
// Writes `image` as PNG through ImageMagick's convert (as PPM when that is missing); the path
// written.
std::string saveImage(const Image& image, const std::string& pathWithoutExtension);
bool saveScreenshot(const std::string& path);

// Colour classes of a pixel as the program paints its states.
bool isGreenLamp(std::uint32_t rgb); // an FL_GREEN lamp in the plastic scheme's shading
std::string rgbText(std::uint32_t rgb);

// How a widget of the program looks, drawn by this test program with the same FLTK, scheme and
// fonts at the same size: the reference that screen areas are compared with.
struct Look {
    enum Kind : std::uint8_t { Box, Button, Input, Spinner } kind = Box;
    int w = 0;
    int h = 0;
    std::string text;                 // label, input value
    Fl_Boxtype box = FL_DOWN_BOX;     // Box
    Fl_Align align = FL_ALIGN_CENTER; // Box
    bool active = true;               // Button, Input
    double value = 0;                 // Spinner
    double step = 1;
    double minimum = 0;
    double maximum = 100;

    std::string key() const;
    // The part of the widget that shows its text and nothing of its surroundings.
    int inset() const;
    int comparedWidth() const; // a spinner: its input field, without the arrows
};
Image referenceOf(const Look& look);

// The ondrix main window on the screen.
class Window {
public:
    // Waits for the top-level window titled `title`; false when none appears in `seconds`.
    bool find(const std::string& title, double seconds);
    Point origin() const { return origin_; }
    unsigned long id() const { return id_; }

    // Input through xdotool at window coordinates; the pointer stays there, which gives the
    // window the keyboard (no window manager: the focus follows the pointer).
    void click(Point at) const;
    void typeInto(Point field, const std::string& text) const; // select all, type, no Enter
    void key(const std::string& keys) const;

    Image grab(Rect area) const;
    std::uint32_t pixel(Point at) const;
    // True when `area` looks exactly like the reference drawing of `look`.
    bool shows(Rect area, const Look& look) const;
    int differencesFrom(Rect area, const Look& look) const;
    // The same from one grab that also holds the pixel at `mark` (put in `markPixel`), so that
    // both come from one drawing: a value redrawn between two grabs cannot mislead the test.
    int differencesFrom(Rect area, const Look& look, Point mark, std::uint32_t& markPixel) const;
    bool waitShows(Rect area, const Look& look, double seconds) const;
    // Saves what `area` shows and what it should look like as PNG files named after `name` in
    // `folder`; their paths, for a failure message.
    std::string explain(Rect area, const Look& look, const std::string& folder,
                        const std::string& name) const;

    // Asks the window to close as a window manager does (WM_DELETE_WINDOW).
    void close() const;

private:
    unsigned long id_ = 0;
    Point origin_{0, 0};
};

// A dialog window (the file chooser) found by its title: native (GTK) or FLTK's own.
struct Dialog {
    unsigned long id = 0;
    Rect frame{0, 0, 0, 0};
    bool fltk = false; // FLTK's own chooser (window class "FLTK")
};
std::optional<Dialog> findDialog(const std::string& title);
bool dialogGone(const std::string& title);
// Gives the open native (GTK) dialog `dialog`, titled `title`, the whole `path` in its location
// field and Return, up to three times while it stays open; true when it went.
bool answerNativeDialog(const Dialog& dialog, const std::string& title, const std::string& path);

// One frame line of the simulator's log.
struct LogLine {
    double seconds = 0;
    std::string direction; // "RX", "TX" or "--" for a note
    std::vector<std::uint8_t> bytes;
    std::string note; // what the device made of it: "request", "answer", "answer, corrupt fault"
};
std::vector<LogLine> parseLog(const std::string& text);

// A request the device heard and the answer it sent (empty when none was logged).
struct Exchange {
    std::vector<std::uint8_t> request;
    std::vector<std::uint8_t> answer;
    bool faulty = false; // the fault switch changed or held back the answer
};
std::vector<Exchange> exchangesOf(const std::vector<LogLine>& log);
// The moments (log seconds) of the notes `note`, in order.
std::vector<double> noteMoments(const std::vector<LogLine>& log, const std::string& note);
// The requests heard after `since` (log seconds), in order.
std::vector<LogLine> requestsHeardAfter(const std::vector<LogLine>& log, double since);
// The register index a request reads (0x03); -1 for any other request.
int readIndexOf(const LogLine& request);

// A loopback TCP port free at the moment of asking, for ondrix-sim --tcp.
std::string freeTcpPort();

// ondrix-sim with its frame log and state file in the run folder.
class Simulator {
public:
    Simulator(const std::string& folder, const std::vector<std::string>& options);
    const std::string& port() const { return port_; }
    const std::string& logPath() const { return log_; }
    bool ready(double seconds) const; // the port link exists

    std::vector<LogLine> log() const { return parseLog(readFile(log_)); }
    std::vector<Exchange> exchanges() const { return exchangesOf(log()); }
    // Requests heard whose function code is `function` (and, for 0x03 and 0x10, whose register
    // index is `index`).
    int requestsFor(std::uint8_t function, int index = -1) const;
    bool logHasNote(const std::string& note) const;

    // The state report, fresh (SIGUSR1); empty when it does not come.
    std::map<std::string, std::string> state();
    std::uint16_t word(const std::map<std::string, std::string>& state, int index,
                       std::size_t word = 0) const;

    void pullCable() { process_->signal(SIGUSR2); }
    void plugIn() { process_->signal(SIGUSR2); }
    std::optional<int> stop(); // SIGTERM, then the exit code

private:
    std::string log_;
    std::string stateFile_;
    std::string port_;
    std::unique_ptr<Process> process_;
};

// Waits (up to 90 s) for `drops` connections dropped by the simulator's TCP front and checks
// after each that the program asked for the identification texts and the version first and
// polled again within 5 s of the server accepting again; `who` names it in the printed figures.
void expectPolledAgainAfterDrops(const Simulator& simulator, std::size_t drops, const char* who);

// The test's folder, the simulator and the program, and on failure a screenshot and where to
// find everything.
class Run : public ::testing::Test {
public:
    // At a test's first failure: a screenshot and the windows on the screen, while the screen
    // still shows what went wrong.
    void recordFailure();

protected:
    void SetUp() override;
    void TearDown() override;

    // Starts ondrix-sim with --pace and these options, and the program (HOME in the run
    // folder; `fltkChooser` makes FLTK use its own file chooser instead of the native one).
    // The program's settings have "reconnect by itself" off unless `reconnect`: the runs that
    // pull the cable look at what a failure shows.
    void start(const std::vector<std::string>& simulatorOptions, bool fltkChooser = false,
               bool reconnect = false);

    std::string folder;
    bool failureRecorded = false;
    std::unique_ptr<Simulator> simulator;
    std::unique_ptr<Process> program;
    Window window;
};

} // namespace quarn::e2e
