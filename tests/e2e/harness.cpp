/*
 * Runs end-to-end tests against a GUI program on a private Xvfb display, and judges its window by
 * comparing screen grabs with references that FLTK draws in a window of its own. The X server
 * starts once, on first use, and lives for the whole test program. The Run fixture gives each test
 * a fresh folder; start() launches the device simulator, waits for its port, writes preference
 * files and launches the program, then finds its window by title; TearDown stops both. Input goes
 * through xdotool, and the simulator's log is parsed into lines and request/answer exchanges for
 * the tests to check. waitFor pumps FLTK's event loop while it polls, and a gtest listener saves a
 * screenshot and a window list on a run's first failure.
 */
#include "harness.hpp"

// Before the X headers, whose macro None would hide an enumerator.
#include "protocol/register_map.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Spinner.H>
#include <FL/x.H>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

// The current environment, passed to posix_spawn so spawned tools inherit DISPLAY once it is set.
extern char** environ;

namespace quarn::e2e {

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// The reference window sits right of the program's window and the dialogs.
constexpr int screenWidth = 1600;
constexpr int screenHeight = 1200;
// The screen is 1600×1200 at 24 bits. The 480-wide reference window placed at x 1100 ends at x
// 1580, so it stays on the screen.
constexpr Point referencePlace{1100, 40};

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The private X server, kept for the whole test program.
class XServer {
public:
    // Starts Xvfb with the write end of a pipe as its fd 3, then reads the display number one
    // character at a time until a newline, end of file or 20 s. If the pipe or the spawn fails, or
    // no digits arrive, name stays empty, and SetUp reports that.
    XServer() {
        int fds[2] = {-1, -1};
        if (::pipe(fds) != 0) {
            return;
        }
        // Xvfb writes its display number to fd 3 once it accepts connections.
        const std::vector<std::string> words = {
            "Xvfb",     "-displayfd",
            "3",        "-screen",
            "0",        std::to_string(screenWidth) + "x" + std::to_string(screenHeight) + "x24",
            "-noreset", "-nolisten",
            "tcp"};
        std::vector<char*> argv;
        std::vector<std::string> copies = words;
        for (std::string& word : copies) {
            // posix_spawn takes non-const char*, so argv points into the copies, which must
            // outlive the spawn call.
            argv.push_back(word.data());
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        pid_t pid = -1;
        // posix_spawnp searches PATH. On failure pid_ stays -1 and the read loop below never runs.
        if (::posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ) == 0) {
            pid_ = pid;
        }
        ::posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        std::string number;
        const auto start = Clock::now();
        while (pid_ > 0 && secondsSince(start) < 20) {
            pollfd watch{fds[0], POLLIN, 0};
            // A 100 ms poll keeps the 20 s limit checked even while Xvfb is silent.
            if (::poll(&watch, 1, 100) <= 0) {
                continue;
            }
            char c = 0;
            if (::read(fds[0], &c, 1) != 1 || c == '\n') {
                break;
            }
            number += c;
        }
        ::close(fds[0]);
        if (!number.empty()) {
            name = ":" + number;
            ::setenv("DISPLAY", name.c_str(), 1);
            // DISPLAY is set for every later child and tool; opening FLTK's display here makes
            // fl_display non-null for x() and waitFor.
            Fl::display(name.c_str());
            fl_open_display();
        }
    }
    // Runs at program exit, because the instance is a function-local static; terminates Xvfb and
    // reaps it.
    ~XServer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    std::string name;

private:
    pid_t pid_ = -1;
};

XServer& server() {
    static XServer instance;
    return instance;
}

::Display* x() {
    // Makes sure Xvfb has been started and its display opened before any X call; the result is
    // null if that failed.
    server();
    return fl_display;
}

// The pointers point into the strings' buffers, so words must outlive the result and must not be
// resized. The trailing null is the terminator that exec expects.
std::vector<char*> argvOf(std::vector<std::string>& words) {
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    return argv;
}

Image imageOf(XImage* shot, int w, int h) {
    Image image(w, h);
    for (int y = 0; y < h; ++y) {
        for (int px = 0; px < w; ++px) {
            // Keeps the low 24 bits, which red(), green() and blue() below read as 0xRRGGBB.
            image.set(px, y, static_cast<std::uint32_t>(XGetPixel(shot, px, y) & 0xFFFFFF));
        }
    }
    return image;
}

Image grab(::Window drawable, Rect area) {
    XImage* shot = XGetImage(x(), drawable, area.x, area.y, static_cast<unsigned>(area.w),
                             static_cast<unsigned>(area.h), AllPlanes, ZPixmap);
    // XGetImage gives null when the area is not inside the drawable. The default-constructed Image
    // returned then has a size that callers can tell apart from the one they asked for.
    if (shot == nullptr) {
        return {};
    }
    Image image = imageOf(shot, area.w, area.h);
    XDestroyImage(shot);
    return image;
}

bool viewable(::Window window) {
    XWindowAttributes attributes{};
    // IsViewable requires the window and every ancestor to be mapped, not just the window itself.
    return XGetWindowAttributes(x(), window, &attributes) != 0 &&
           attributes.map_state == IsViewable;
}

// A mapped child of the root: its id, its WM_NAME title, its class hint's res_class, and its frame
// in screen coordinates.
struct TopLevel {
    ::Window id;
    std::string title;
    std::string windowClass;
    Rect frame;
};

// The mapped top-level windows (no window manager: the root's children).
std::vector<TopLevel> topLevels() {
    std::vector<TopLevel> found;
    ::Window root = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned count = 0;
    // If the query fails, the result is an empty list, as if no window were shown.
    if (XQueryTree(x(), DefaultRootWindow(x()), &root, &parent, &children, &count) == 0) {
        return found;
    }
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes attributes{};
        // Unmapped children, such as dialogs already withdrawn, are skipped, so findDialog and
        // dialogGone see only what is on the screen.
        if (XGetWindowAttributes(x(), children[i], &attributes) == 0 ||
            attributes.map_state != IsViewable) {
            continue;
        }
        char* name = nullptr;
        std::string title;
        if (XFetchName(x(), children[i], &name) != 0 && name != nullptr) {
            title = name;
            XFree(name);
        }
        XClassHint hint{};
        std::string windowClass;
        if (XGetClassHint(x(), children[i], &hint) != 0) {
            windowClass = hint.res_class != nullptr ? hint.res_class : "";
            // XGetClassHint allocates both strings, so both are freed even though only the class
            // is kept.
            XFree(hint.res_name);
            XFree(hint.res_class);
        }
        // With no window manager the parent is the root, so attributes.x and y are screen
        // coordinates.
        found.push_back({children[i], title, windowClass,
                         Rect{attributes.x, attributes.y, attributes.width, attributes.height}});
    }
    if (children != nullptr) {
        XFree(children);
    }
    return found;
}

// The window in which references are drawn, one widget at a time.
class ReferenceWindow {
public:
    // Draws references with the plastic scheme and the system colours. The window has no border,
    // so the grab at 10,10 holds only the widget. The constructor waits up to 10 s for the window
    // to become viewable.
    ReferenceWindow() {
        server();
        Fl::scheme("plastic");
        Fl::get_system_colors();
        window_ = new Fl_Double_Window(referencePlace.x, referencePlace.y, 480, 200);
        window_->border(0);
        window_->end();
        window_->show();
        waitFor([this] { return viewable(fl_xid(window_)); }, 10);
    }

    Image draw(const Look& look) {
        // clear() removes the previous look's widget, so each drawing holds exactly one widget at
        // 10,10 of the look's size.
        window_->clear();
        window_->begin();
        switch (look.kind) {
        case Look::Box: {
            auto* box = new Fl_Box(10, 10, look.w, look.h);
            box->box(look.box);
            box->align(look.align);
            box->copy_label(look.text.c_str());
            break;
        }
        case Look::Button: {
            auto* button = new Fl_Button(10, 10, look.w, look.h);
            button->copy_label(look.text.c_str());
            if (!look.active) {
                button->deactivate();
            }
            break;
        }
        case Look::Input: {
            auto* input = new Fl_Input(10, 10, look.w, look.h);
            input->value(look.text.c_str());
            if (!look.active) {
                input->deactivate();
            }
            break;
        }
        case Look::Spinner: {
            auto* spinner = new Fl_Spinner(10, 10, look.w, look.h);
            spinner->type(FL_FLOAT_INPUT);
            spinner->range(look.minimum, look.maximum);
            spinner->step(look.step);
            spinner->value(look.value);
            break;
        }
        }
        window_->end();
        // Drawn until two drawings agree: a freshly mapped window may not show the first.
        Image previous = redrawn(look);
        // Up to 50 rounds of 20 ms each. If no two drawings ever match, the last one is returned.
        for (int attempt = 0; attempt < 50; ++attempt) {
            Fl::wait(0.02);
            Image image = redrawn(look);
            if (image.differences(previous, 0) == 0) {
                return image;
            }
            previous = image;
        }
        return previous;
    }

private:
    Image redrawn(const Look& look) {
        // redraw, flush and XSync, in that order, so the server has finished drawing before
        // XGetImage reads the pixels.
        window_->redraw();
        Fl::flush();
        XSync(x(), False);
        return grab(fl_xid(window_), Rect{10, 10, look.w, look.h});
    }

private:
    Fl_Double_Window* window_ = nullptr; // lives as long as the test program
};

} // namespace

// Checks done() first, so it returns true at once if the condition already holds. After the time
// limit it asks done() one last time, so a condition met at the very end still counts. With a
// condition that is always false and seconds 1, it returns false after about 1.05 s, which the
// tests use as a pause that keeps events flowing.
bool waitFor(const std::function<bool()>& done, double seconds) {
    const auto start = Clock::now();
    while (!done()) {
        if (secondsSince(start) > seconds) {
            return done();
        }
        // FLTK's events are handled during the wait, which keeps the reference window and the X
        // connection served.
        if (fl_display != nullptr) {
            Fl::wait(0.05);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    return true;
}

// A missing file yields an empty string, because nothing is inserted from a stream that failed to
// open.
std::string readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// getline strips each '\n'. A last line without a newline is still kept, and a trailing newline
// adds no empty line.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

bool fileExists(const std::string& path) {
    std::error_code ignored;
    // The error_code overload reports an unreadable path as false instead of throwing.
    return fs::exists(path, ignored);
}

// --- processes

Process::Process(const std::vector<std::string>& command,
                 const std::vector<std::string>& environment, const std::string& directory,
                 const std::string& output) {
    // Given variables replace inherited ones of the same name. With environment {"HOME=/x"} and an
    // inherited HOME, the inherited entry is skipped, because "HOME=/x" starts with "HOME=".
    std::vector<std::string> words = command;
    std::vector<char*> argv = argvOf(words);
    std::vector<std::string> variables = environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('=') + 1);
        const bool replaced = std::any_of(variables.begin(), variables.end(),
                                          [&](const auto& v) { return v.rfind(name, 0) == 0; });
        if (!replaced) {
            variables.push_back(text);
        }
    }
    std::vector<char*> envp = argvOf(variables);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                       O_WRONLY | O_CREAT | O_APPEND, 0644);
    ::posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = -1;
    // posix_spawn takes argv[0] as a path, with no PATH search. On failure pid_ stays -1, and
    // running() then reports false.
    if (::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) {
        pid_ = pid;
    }
    ::posix_spawn_file_actions_destroy(&actions);
}

Process::~Process() {
    // A process still running when its object goes is killed outright and reaped, so none outlives
    // its test.
    if (running()) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

// Reaps without blocking and caches the exit status, or -1 for a process ended by a signal. Once
// the status is cached, waitpid is not called again on the reaped pid.
bool Process::running() {
    if (pid_ <= 0 || exitCode_) {
        return false;
    }
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return false;
    }
    return true;
}

// Nothing is sent once the exit has been collected, because the pid then no longer belongs to this
// child.
void Process::signal(int number) const {
    if (pid_ > 0 && !exitCode_) {
        ::kill(pid_, number);
    }
}

// nullopt means the process was still running after the given seconds.
std::optional<int> Process::waitForExit(double seconds) {
    waitFor([this] { return !running(); }, seconds);
    return exitCode_;
}

int runTool(const std::vector<std::string>& command) {
    // server() is called first so the tool inherits DISPLAY. The result is -1 when the spawn fails
    // or the tool dies from a signal, otherwise its exit status.
    server();
    std::vector<std::string> words = command;
    std::vector<char*> argv = argvOf(words);
    pid_t pid = -1;
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        return -1;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Empty when Xvfb did not start or never reported its display number.
const std::string& displayName() {
    return server().name;
}

// --- pixels

int Image::differences(const Image& other, int inset) const {
    // Images of different sizes count as differing in every pixel of this one. The inset leaves a
    // border out of the count: a 10×10 image with inset 4 is compared only over its middle 2×2
    // pixels.
    if (other.w_ != w_ || other.h_ != h_) {
        return w_ * h_;
    }
    int count = 0;
    for (int y = inset; y < h_ - inset; ++y) {
        for (int px = inset; px < w_ - inset; ++px) {
            count += at(px, y) != other.at(px, y) ? 1 : 0;
        }
    }
    return count;
}

Image grabScreen(Rect area) {
    // Grabs from the root window, so the area is in screen coordinates and shows whatever window
    // lies on top.
    return grab(DefaultRootWindow(x()), area);
}

// Writes a binary PPM image and converts it with ImageMagick's convert. The PPM is removed only
// when convert succeeds, and the path of whichever file is left is returned.
std::string saveImage(const Image& image, const std::string& pathWithoutExtension) {
    const std::string ppm = pathWithoutExtension + ".ppm";
    {
        // The inner scope closes the file before convert reads it.
        std::ofstream file(ppm, std::ios::binary);
        file << "P6 " << image.width() << " " << image.height() << " 255\n";
        for (int y = 0; y < image.height(); ++y) {
            for (int px = 0; px < image.width(); ++px) {
                const std::uint32_t rgb = image.at(px, y);
                file.put(static_cast<char>(rgb >> 16)).put(static_cast<char>(rgb >> 8));
                file.put(static_cast<char>(rgb));
            }
        }
    }
    const std::string png = pathWithoutExtension + ".png";
    if (runTool({"convert", ppm, png}) == 0) {
        std::remove(ppm.c_str());
        return png;
    }
    return ppm;
}

bool saveScreenshot(const std::string& path) {
    // ImageMagick's import with "-window root" captures the whole screen.
    return runTool({"import", "-window", "root", path}) == 0;
}

namespace {
int red(std::uint32_t rgb) {
    return static_cast<int>((rgb >> 16) & 0xFF);
}
int green(std::uint32_t rgb) {
    return static_cast<int>((rgb >> 8) & 0xFF);
}
int blue(std::uint32_t rgb) {
    return static_cast<int>(rgb & 0xFF);
}
} // namespace

// Green must exceed both red and blue by more than 60. For 0x20C020, green is 192 and red and blue
// are 32, so the test holds.
bool isGreenLamp(std::uint32_t rgb) {
    return green(rgb) > red(rgb) + 60 && green(rgb) > blue(rgb) + 60;
}

std::string rgbText(std::uint32_t rgb) {
    char text[8];
    std::snprintf(text, sizeof text, "%06X", rgb);
    return text;
}

// --- references

std::string Look::key() const {
    // The key includes every field of the look, so referenceOf draws a separate reference for
    // looks that differ in any of them.
    std::ostringstream k;
    k << static_cast<int>(kind) << '|' << w << 'x' << h << '|' << text << '|' << box << '|' << align
      << '|' << active << '|' << value << '|' << step << '|' << minimum << '|' << maximum;
    return k.str();
}

// The number of pixels that Image::differences leaves out at each edge.
int Look::inset() const {
    // Inside the frame of the box (and of a button's focus rectangle).
    return kind == Button ? 6 : 4;
}

// Leaves out the right-hand strip of h/2 + 2 pixels. For w 150 and h 30, the compared width is 150
// - 15 - 2 = 133.
int Look::comparedWidth() const {
    return kind == Spinner ? w - h / 2 - 2 : w;
}

// Each distinct look is drawn only once per test program. Later calls return a copy of the cached
// image.
Image referenceOf(const Look& look) {
    static ReferenceWindow window;
    static std::map<std::string, Image> drawn;
    const std::string key = look.key();
    const auto found = drawn.find(key);
    if (found != drawn.end()) {
        return found->second;
    }
    Image image = window.draw(look);
    drawn[key] = image;
    return image;
}

// --- the program's window

bool Window::find(const std::string& title, double seconds) {
    // Records the window's id and top-left corner. Every point later given to click, grab or pixel
    // is relative to that corner.
    return waitFor(
        [&] {
            for (const TopLevel& top : topLevels()) {
                if (top.title == title) {
                    id_ = top.id;
                    origin_ = {top.frame.x, top.frame.y};
                    return true;
                }
            }
            return false;
        },
        seconds);
}

void Window::click(Point at) const {
    // The button is held for a tenth of a second, as a hand does: a press and release that
    // arrive together are sometimes not acted on by the program after a file dialog.
    runTool({"xdotool", "mousemove", std::to_string(origin_.x + at.x),
             std::to_string(origin_.y + at.y), "mousedown", "1", "sleep", "0.1", "mouseup", "1"});
}

void Window::typeInto(Point field, const std::string& text) const {
    // Clicking focuses the field and ctrl+a selects its text, so the typed text, sent with 20 ms
    // between keys, replaces the old text instead of adding to it.
    click(field);
    runTool({"xdotool", "key", "ctrl+a"});
    runTool({"xdotool", "type", "--delay", "20", text});
}

void Window::key(const std::string& keys) const {
    runTool({"xdotool", "key", keys});
}

Image Window::grab(Rect area) const {
    return grabScreen(Rect{origin_.x + area.x, origin_.y + area.y, area.w, area.h});
}

std::uint32_t Window::pixel(Point at) const {
    const Image one = grab(Rect{at.x, at.y, 1, 1});
    // An off-screen point reads as 0.
    return one.width() == 1 ? one.at(0, 0) : 0;
}

// Only the first comparedWidth() columns are compared. The expected image takes the reference's
// pixels wherever the two sizes overlap, and the inset keeps frames out of the count.
int Window::differencesFrom(Rect area, const Look& look) const {
    const Image reference = referenceOf(look);
    const Rect compared{area.x, area.y, look.comparedWidth(), area.h};
    Image shown = grab(compared);
    Image expected(compared.w, compared.h);
    for (int y = 0; y < compared.h && y < reference.height(); ++y) {
        for (int px = 0; px < compared.w && px < reference.width(); ++px) {
            expected.set(px, y, reference.at(px, y));
        }
    }
    return shown.differences(expected, look.inset());
}

// A single grab covers both the area and the mark, so the mark's pixel and the text come from the
// same moment. For area {100,50,40,20} and mark {90,60}, the grab is from 90,50, 50 wide and 20
// high, and the mark sits at 0,10 inside it.
int Window::differencesFrom(Rect area, const Look& look, Point mark,
                            std::uint32_t& markPixel) const {
    const Image reference = referenceOf(look);
    const Rect compared{area.x, area.y, look.comparedWidth(), area.h};
    const int left = std::min(compared.x, mark.x);
    const int top = std::min(compared.y, mark.y);
    const int right = std::max(compared.x + compared.w, mark.x + 1);
    const int bottom = std::max(compared.y + compared.h, mark.y + 1);
    const Image both = grab(Rect{left, top, right - left, bottom - top});
    markPixel = 0;
    // A grab of the wrong size means part of the area is off the screen. markPixel then stays 0
    // and every pixel counts as a difference.
    if (both.width() != right - left || both.height() != bottom - top) {
        return compared.w * compared.h; // off the screen: nothing shown
    }
    markPixel = both.at(mark.x - left, mark.y - top);
    Image shown(compared.w, compared.h);
    Image expected(compared.w, compared.h);
    for (int y = 0; y < compared.h; ++y) {
        for (int px = 0; px < compared.w; ++px) {
            shown.set(px, y, both.at(compared.x - left + px, compared.y - top + y));
            if (y < reference.height() && px < reference.width()) {
                expected.set(px, y, reference.at(px, y));
            }
        }
    }
    return shown.differences(expected, look.inset());
}

// Saves the grabbed area and the reference side by side in the run folder and returns both paths,
// for use in failure messages.
std::string Window::explain(Rect area, const Look& look, const std::string& folder,
                            const std::string& name) const {
    const Rect compared{area.x, area.y, look.comparedWidth(), area.h};
    return saveImage(grab(compared), folder + "/" + name + "-shown") + " and " +
           saveImage(referenceOf(look), folder + "/" + name + "-expected");
}

bool Window::shows(Rect area, const Look& look) const {
    return differencesFrom(area, look) == 0;
}

bool Window::waitShows(Rect area, const Look& look, double seconds) const {
    return waitFor([&] { return shows(area, look); }, seconds);
}

// Sends WM_DELETE_WINDOW straight to the program's window, as a window manager would when its
// close button is pressed, since none runs here. XFlush sends it at once.
void Window::close() const {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = id_;
    event.xclient.message_type = XInternAtom(x(), "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(x(), "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(x(), id_, False, NoEventMask, &event);
    XFlush(x());
}

// Returns the first mapped top-level window whose title matches exactly. fltk is true when its
// class hint is "FLTK".
std::optional<Dialog> findDialog(const std::string& title) {
    for (const TopLevel& top : topLevels()) {
        if (top.title == title) {
            return Dialog{top.id, top.frame, top.windowClass == "FLTK"};
        }
    }
    return std::nullopt;
}

bool dialogGone(const std::string& title) {
    return !findDialog(title).has_value();
}

bool answerNativeDialog(const Dialog& dialog, const std::string& title, const std::string& path) {
    // The pointer is moved to the dialog's middle before any key is sent.
    const Point middle = dialog.frame.centre();
    runTool({"xdotool", "mousemove", std::to_string(middle.x), std::to_string(middle.y)});
    // The path is pasted, not typed: the location field completes folder names while they are
    // typed, and on a busy machine a completion lands between typed keys ("build-ild-normal",
    // "/ork/main"). A pasted path is taken whole.
    const bool pasted =
        runTool({"sh", "-c", "printf %s \"$0\" | xclip -selection clipboard", path}) == 0;
    // On a busy machine the dialog can be mapped before it takes keys, and what is given then
    // is lost: the path is given again while the dialog stays open.
    for (int attempt = 0; attempt < 3 && !dialogGone(title); ++attempt) {
        // The location field (an open dialog starts in its file list), its text replaced.
        runTool({"xdotool", "key", "ctrl+l"});
        // Selecting all the text in the location field makes the paste or the typed path replace
        // whatever is there.
        runTool({"xdotool", "key", "ctrl+a"});
        // If xclip failed, the path is typed instead, with 15 ms between keys.
        if (pasted) {
            runTool({"xdotool", "key", "ctrl+v"});
        } else {
            runTool({"xdotool", "type", "--delay", "15", path});
        }
        runTool({"xdotool", "key", "Return"});
        waitFor([&] { return dialogGone(title); }, 5);
    }
    // The result is true only if the dialog has left the screen after at most three attempts.
    return dialogGone(title);
}

// --- the simulator

std::vector<LogLine> parseLog(const std::string& text) {
    // Each log line is read as seconds, a direction, hex byte words up to the first word starting
    // with '(', and a note between the first '(' and the last ')'. For "1.25 RX 01 03 (request)"
    // that gives 1.25, RX, bytes {1,3} and the note "request". Lines that do not begin with a
    // number and a word are skipped.
    std::vector<LogLine> lines;
    for (const std::string& line : linesOf(text)) {
        std::istringstream in(line);
        LogLine entry;
        if (!(in >> entry.seconds >> entry.direction)) {
            continue;
        }
        std::string word;
        while (in >> word && word.front() != '(') {
            entry.bytes.push_back(static_cast<std::uint8_t>(std::stoul(word, nullptr, 16)));
        }
        const auto open = line.find('(');
        const auto close = line.rfind(')');
        if (open != std::string::npos && close != std::string::npos && close > open) {
            entry.note = line.substr(open + 1, close - open - 1);
        }
        lines.push_back(entry);
    }
    return lines;
}

// Each RX line noted "request" opens an exchange. The next TX line becomes its answer, marked
// faulty unless its note is "answer", and a non-TX line whose note contains "fault" marks the
// exchange faulty with no answer. Once an exchange is answered or faulty, every line up to the
// next request is ignored.
std::vector<Exchange> exchangesOf(const std::vector<LogLine>& log) {
    std::vector<Exchange> exchanges;
    for (const LogLine& line : log) {
        if (line.direction == "RX" && line.note == "request") {
            exchanges.push_back({line.bytes, {}, false});
        } else if (!exchanges.empty() && exchanges.back().answer.empty() &&
                   !exchanges.back().faulty) {
            if (line.direction == "TX") {
                exchanges.back().answer = line.bytes;
                exchanges.back().faulty = line.note != "answer";
            } else if (line.note.find("fault") != std::string::npos) {
                exchanges.back().faulty = true; // held back or hung up
            }
        }
    }
    return exchanges;
}

// The moments (log seconds) of the notes `note`, in order.
std::vector<double> noteMoments(const std::vector<LogLine>& log, const std::string& note) {
    std::vector<double> moments;
    for (const LogLine& line : log) {
        // Lines with the direction "--" carry only a note.
        if (line.direction == "--" && line.note == note) {
            moments.push_back(line.seconds);
        }
    }
    return moments;
}

// The requests heard after `since` (log seconds), in order.
std::vector<LogLine> requestsHeardAfter(const std::vector<LogLine>& log, double since) {
    std::vector<LogLine> requests;
    for (const LogLine& line : log) {
        // Only requests strictly after the given moment count, so a request logged in the same
        // second as the drop is left out.
        if (line.direction == "RX" && line.seconds > since && line.note == "request") {
            requests.push_back(line);
        }
    }
    return requests;
}

int readIndexOf(const LogLine& request) {
    // Only function 0x03 requests with at least four bytes qualify. The register address is bytes
    // 2 and 3, high byte first; anything else gives -1.
    if (request.bytes.size() < 4 || request.bytes[1] != 0x03) {
        return -1;
    }
    return quarn::protocol::registerIndex(
        static_cast<std::uint16_t>(request.bytes[2] << 8 | request.bytes[3]));
}

std::string freeTcpPort() {
    // Binding to port 0 on loopback lets the kernel pick a free port. That port is read back, the
    // socket closed, and the number returned as text.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
    ::close(fd);
    return std::to_string(ntohs(a.sin_port));
}

// Waits up to 90 s for the given number of drops and for more than four requests after the last
// drop. Then, for each drop, the first four requests must read the registers with indices 0, 1, 3
// and 2, and the fifth must follow within 5 s. A drop at 12.0 and a fifth request at 13.4 print
// 1.400 s.
void expectPolledAgainAfterDrops(const Simulator& simulator, std::size_t drops, const char* who) {
    const std::vector<int> identificationThenVersion = {0, 1, 3, 2};
    ASSERT_TRUE(waitFor(
        [&] {
            const std::vector<LogLine> log = simulator.log();
            const std::vector<double> dropped = noteMoments(log, "connection dropped");
            // The size check comes first, so dropped[drops - 1] is read only once enough drops
            // have been logged.
            return dropped.size() >= drops && requestsHeardAfter(log, dropped[drops - 1]).size() >
                                                  identificationThenVersion.size();
        },
        90))
        << who << " did not poll again after " << drops << " drops";
    const std::vector<LogLine> log = simulator.log();
    const std::vector<double> dropped = noteMoments(log, "connection dropped");
    for (std::size_t d = 0; d < drops; ++d) {
        SCOPED_TRACE("drop " + std::to_string(d + 1));
        const std::vector<LogLine> after = requestsHeardAfter(log, dropped[d]);
        ASSERT_GT(after.size(), identificationThenVersion.size());
        for (std::size_t i = 0; i < identificationThenVersion.size(); ++i) {
            EXPECT_EQ(readIndexOf(after[i]), identificationThenVersion[i]) << "request " << i;
        }
        const double polling = after[identificationThenVersion.size()].seconds - dropped[d];
        std::printf("%s network reconnect %zu: from the drop (the server accepting again) to the "
                    "first client request: %.3f s\n",
                    who, d + 1, polling);
        EXPECT_LE(polling, 5.0) << "polling back within 5 s of the server accepting again";
    }
}

// The simulator writes its log, its state and its port link into the run folder. Its output goes
// to simulator.out, and it runs with that folder as its working directory.
Simulator::Simulator(const std::string& folder, const std::vector<std::string>& options)
    : log_(folder + "/simulator.log"), stateFile_(folder + "/simulator-state.txt"),
      port_(folder + "/port") {
    std::vector<std::string> command = {ONDRIX_SIM, "--pace", "--link",  port_,
                                        "--log",    log_,     "--state", stateFile_};
    command.insert(command.end(), options.begin(), options.end());
    const auto tcp = std::find(options.begin(), options.end(), "--tcp");
    if (tcp != options.end() && tcp + 1 != options.end()) {
        port_ = "tcp://127.0.0.1:" + *(tcp + 1); // served over the network instead
    }
    process_ = std::make_unique<Process>(command, std::vector<std::string>{}, folder,
                                         folder + "/simulator.out");
}

bool Simulator::ready(double seconds) const {
    if (port_.starts_with("tcp://")) {
        return waitFor(
            [&] {
                return readFile(log_.substr(0, log_.rfind('/')) + "/simulator.out")
                           .find("tcp://") != std::string::npos;
            },
            seconds);
    }
    return waitFor([this] { return fileExists(port_); }, seconds);
}

int Simulator::requestsFor(std::uint8_t function, int index) const {
    int count = 0;
    for (const Exchange& e : exchanges()) {
        // An exchange is counted when its function byte matches. An index of -1 counts every
        // request of that function, whatever its register.
        if (e.request.size() < 4 || e.request[1] != function) {
            continue;
        }
        if (index >= 0) {
            const auto address = static_cast<std::uint16_t>(e.request[2] << 8 | e.request[3]);
            if (protocol::registerIndex(address) != index) {
                continue;
            }
        }
        ++count;
    }
    return count;
}

bool Simulator::logHasNote(const std::string& note) const {
    const auto lines = log();
    return std::any_of(lines.begin(), lines.end(),
                       [&](const LogLine& line) { return line.note == note; });
}

std::map<std::string, std::string> Simulator::state() {
    std::map<std::string, std::string> values;
    // The old state file is removed before SIGUSR1 so that only a file written after the signal
    // counts. If none appears within 5 s, the map is empty.
    std::remove(stateFile_.c_str());
    process_->signal(SIGUSR1);
    if (!waitFor([this] { return fileExists(stateFile_); }, 5)) {
        return values;
    }
    for (const std::string& line : linesOf(readFile(stateFile_))) {
        // "register 50 455" and "text 1 ..." are keyed with their index.
        std::istringstream in(line);
        std::string key;
        in >> key;
        if (key == "register" || key == "text") {
            std::string index;
            in >> index;
            // Keys are the first word, with the index added for "register" and "text". The value
            // is the rest of the line, and of two lines with the same key the later one wins.
            key += " " + index;
        }
        std::string rest;
        std::getline(in >> std::ws, rest);
        values[key] = rest;
    }
    return values;
}

// Returns the word-th number, counting from 0, of a register's value. For the value "455 12", word
// 0 gives 455 and word 1 gives 12. A register missing from the state gives 0xDEAD.
std::uint16_t Simulator::word(const std::map<std::string, std::string>& state, int index,
                              std::size_t word) const {
    const auto found = state.find("register " + std::to_string(index));
    if (found == state.end()) {
        return 0xDEAD;
    }
    std::istringstream in(found->second);
    unsigned value = 0;
    for (std::size_t i = 0; i <= word; ++i) {
        in >> value;
    }
    return static_cast<std::uint16_t>(value);
}

std::optional<int> Simulator::stop() {
    // Gives the simulator 10 s to exit after SIGTERM. nullopt means it did not, and the Process
    // destructor then kills it.
    process_->signal(SIGTERM);
    return process_->waitForExit(10);
}

// --- the fixture

namespace {

// Set in SetUp and cleared in TearDown, so failures reported outside a test's run are not
// recorded.
Run* currentRun = nullptr;

class FailureListener : public ::testing::EmptyTestEventListener {
    void OnTestPartResult(const ::testing::TestPartResult& result) override {
        if (result.failed() && currentRun != nullptr) {
            currentRun->recordFailure();
        }
    }
};

// Registered once, when the program loads. After Append, gtest owns the listener.
[[maybe_unused]] const bool listening = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new FailureListener);
    return true;
}();

} // namespace

void Run::recordFailure() {
    // Only a run's first failure saves the screenshot and the window list, so the screen is
    // captured as it stood at that failure.
    if (failureRecorded) {
        return;
    }
    failureRecorded = true;
    const std::string shot = folder + "/failure.png";
    saveScreenshot(shot);
    std::ofstream windows(folder + "/failure-windows.txt");
    for (const TopLevel& top : topLevels()) {
        windows << std::hex << top.id << std::dec << " \"" << top.title << "\" class "
                << top.windowClass << " at " << top.frame.x << "," << top.frame.y << " "
                << top.frame.w << "x" << top.frame.h << "\n";
    }
    std::printf("e2e failure: screenshot %s\n  windows on the screen %s\n"
                "  simulator log %s\n  simulator state %s\n  program output %s\n",
                shot.c_str(), (folder + "/failure-windows.txt").c_str(),
                (folder + "/simulator.log").c_str(), (folder + "/simulator-state.txt").c_str(),
                (folder + "/ondrix.out").c_str());
    std::fflush(stdout);
}

void Run::SetUp() {
    currentRun = this;
    // ASSERT_FALSE returns from SetUp, and gtest then skips the test body.
    ASSERT_FALSE(displayName().empty()) << "no virtual X server (is Xvfb installed?)";
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(test->test_suite_name()) + "." + test->name();
    // Parameterised names contain '/'. For example, "Choosers/DialogRun.X/fltk" becomes the folder
    // name "Choosers-DialogRun.X-fltk".
    std::replace(name.begin(), name.end(), '/', '-'); // parameterised tests
    folder = std::string(E2E_RUNS) + "/" + name;
    std::error_code ignored;
    // Each run starts from an empty folder, so files left by an earlier run never show up in this
    // one's checks.
    fs::remove_all(folder, ignored);
    fs::create_directories(folder + "/home/.local/share", ignored); // where GTK keeps its list
}

void Run::start(const std::vector<std::string>& simulatorOptions, bool fltkChooser,
                bool reconnect) {
    // The simulator's port must exist before the program starts, so the simulator is launched and
    // awaited first.
    simulator = std::make_unique<Simulator>(folder, simulatorOptions);
    ASSERT_TRUE(simulator->ready(10)) << "ondrix-sim made no port link";
    // Unless reconnect is asked for, the program's preferences are written with reconnect:0 before
    // it starts.
    if (!reconnect) {
        fs::create_directories(folder + "/home/.config/quarn");
        std::ofstream prefs(folder + "/home/.config/quarn/ondrix.prefs");
        prefs << "; FLTK preferences file format 1.0\n; vendor: quarn\n; application: ondrix\n"
                 "\n[.]\n\nreconnect:0\n";
    }
    if (fltkChooser) {
        // FLTK's options: the file chooser of FLTK rather than the native one.
        fs::create_directories(folder + "/home/.fltk/fltk.org");
        std::ofstream prefs(folder + "/home/.fltk/fltk.org/fltk.prefs");
        prefs << "; FLTK preferences file format 1.0\n; vendor: fltk.org\n; application: fltk\n"
                 "\n[.]\n\n\n[./options]\n\nFNFCUsesGTK:0\n";
    }
    // HOME and XDG_CONFIG_HOME point into the run folder, so the program reads the preference
    // files written above.
    program = std::make_unique<Process>(
        std::vector<std::string>{ONDRIX},
        std::vector<std::string>{"DISPLAY=" + displayName(), "HOME=" + folder + "/home",
                                 "XDG_CONFIG_HOME=" + folder + "/home/.config"},
        folder, folder + "/ondrix.out");
    ASSERT_TRUE(window.find("Ondrix", 20)) << "the window \"Ondrix\" did not appear";
}

void Run::TearDown() {
    currentRun = nullptr;
    // The program gets SIGTERM and up to 5 s to exit. If it is still running, reset() kills it
    // through the Process destructor.
    if (program && program->running()) {
        program->signal(SIGTERM);
        program->waitForExit(5);
    }
    program.reset();
    if (simulator) {
        // The simulator is stopped only after the program has gone.
        simulator->stop();
    }
    simulator.reset();
}

} // namespace quarn::e2e
