// Figures of the real program on the wall clock, against ondrix-sim on a pseudo-terminal:
//   realtime_bench connect  PORT              time from Connect to a full display
//   realtime_bench exchange PORT SECONDS      exchanges per second with every entry always due
//   realtime_bench cpu      PORT SECONDS MODE CPU time while running (MODE: polling, off,
//                                             disconnected, line: polling with the line
//                                             window open)
//   realtime_bench startup                    time from main() to the window drawn
//   realtime_bench click    PORT CLICKS MODE  time from a click on a tab to the tab drawn
//                                             (MODE: polling, busy, disconnected)
// Each prints one line "key value ..." for scripts/bench. The window is the real
// Ondrix<Uart, Time>; the bench drives its polling pass like run() does.
// With ONDRIX_BENCH_FIXED_WAIT=1 in the environment every idle pass waits at most 0.1 ms, as the
// polling cycle of earlier versions did in every idle pass, for a before-and-after comparison.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <FL/Fl.H>
#include <FL/Fl_Box.H>

#include "gui/shell/ondrix.hpp"
#include "platform/time.hpp"
#include "platform/uart.hpp"

// Xlib last: its macros (None, True, Status) would clash with the program's names.
#include <FL/x.H>

namespace {

using Program = quarn::gui::Ondrix<quarn::platform::Uart, quarn::platform::Time>;

std::int64_t nowMicros() {
    return quarn::platform::Time::monotonicNow() / 1000;
}

double cpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

long peakRssKiB() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

bool allEntriesHoldValues(const Program& window) {
    for (const auto& e : window.registerCache.entries) {
        if (!e.holdsValue()) {
            return false;
        }
    }
    return true;
}

void wakeUp(void*) {}

// Passes until `done` holds or `limitMicros` have passed; the time it took, or -1. A timeout at
// the limit ends the pass that waits then: with nothing due (disconnected) an idle pass would
// wait up to its longest wait, far beyond a short limit.
template <class Done>
std::int64_t runUntil(Program& window, Done done, std::int64_t limitMicros) {
    const std::int64_t start = nowMicros();
    Fl::add_timeout(static_cast<double>(limitMicros) / 1e6, wakeUp);
    std::int64_t took = -1;
    for (;;) {
        if (done()) {
            took = nowMicros() - start;
            break;
        }
        if (nowMicros() - start > limitMicros) {
            break;
        }
        window.pass();
    }
    Fl::remove_timeout(wakeUp);
    return took;
}

// The window, with the wait of earlier versions when the environment asks for it.
std::unique_ptr<Program> makeWindow(const char* port) {
    auto window = std::make_unique<Program>(port);
    const char* fixed = std::getenv("ONDRIX_BENCH_FIXED_WAIT");
    if (fixed != nullptr && std::strcmp(fixed, "1") == 0) {
        window->longestWait = 100;
    }
    return window;
}

std::unique_ptr<Program> connectTo(const char* port) {
    auto window = makeWindow(port);
    window->connection->connect();
    if (!window->session.port().isOpen()) {
        std::fprintf(stderr, "realtime_bench: cannot open %s\n", port);
        std::exit(1);
    }
    return window;
}

int connect(const char* port) {
    auto window = connectTo(port);
    const std::int64_t start = nowMicros();
    const bool identified =
        runUntil(
            *window,
            [&] { return window->session.scheduler.phase == quarn::polling::Phase::ClientTurns; },
            10'000'000) >= 0;
    const std::int64_t identifiedAt = nowMicros() - start;
    const bool full = runUntil(
                          *window, [&] { return allEntriesHoldValues(*window); }, 20'000'000) >= 0;
    const std::int64_t fullAt = nowMicros() - start;
    const bool editors =
        runUntil(
            *window, [&] { return window->deviceTabHoldsValues(); }, 20'000'000) >= 0;
    const std::int64_t editorsAt = nowMicros() - start;
    if (!identified || !full || !editors) {
        std::fprintf(stderr, "realtime_bench: the display did not fill\n");
        return 1;
    }
    std::printf("connect identified_us %lld cache_full_us %lld device_tab_us %lld\n",
                static_cast<long long>(identifiedAt), static_cast<long long>(fullAt),
                static_cast<long long>(editorsAt));
    return 0;
}

int exchange(const char* port, double seconds) {
    auto window = connectTo(port);
    if (runUntil(
            *window, [&] { return allEntriesHoldValues(*window); }, 20'000'000) < 0 ||
        runUntil(
            *window, [&] { return window->deviceTabHoldsValues(); }, 20'000'000) < 0) {
        std::fprintf(stderr, "realtime_bench: the display did not fill\n");
        return 1;
    }
    // Every live entry due again a microsecond after its answer: the line never rests.
    for (auto& e : window->registerCache.entries) {
        e.period = 4;
    }
    std::array<std::int64_t, quarn::polling::RegisterCache::entryCount> seen{};
    for (std::size_t i = 0; i < seen.size(); ++i) {
        seen[i] = window->registerCache[i].lastUpdate;
    }
    long answers = 0;
    long failures = 0;
    const std::int64_t start = nowMicros();
    const auto limit = static_cast<std::int64_t>(seconds * 1e6);
    while (nowMicros() - start < limit) {
        window->pass();
        for (std::size_t i = 0; i < seen.size(); ++i) {
            const auto& e = window->registerCache[i];
            if (e.lastUpdate != seen[i]) {
                seen[i] = e.lastUpdate;
                (e.holdsValue() ? answers : failures) += 1;
            }
        }
    }
    const std::int64_t elapsed = nowMicros() - start;
    std::printf("exchange answers %ld failures %ld elapsed_us %lld\n", answers, failures,
                static_cast<long long>(elapsed));
    return 0;
}

int cpu(const char* port, double seconds, const char* mode) {
    auto window = makeWindow(port);
    if (std::strcmp(mode, "disconnected") != 0) {
        window->connection->connect();
        // Running means the display is full: every entry and every editor of the device tab read.
        if (runUntil(
                *window, [&] { return allEntriesHoldValues(*window); }, 20'000'000) < 0 ||
            runUntil(
                *window, [&] { return window->deviceTabHoldsValues(); }, 20'000'000) < 0) {
            std::fprintf(stderr, "realtime_bench: the display did not fill\n");
            return 1;
        }
        // Refresh off after the values came in, as a user turns it off: with refresh off from
        // the start the live entries would never be read and the display never fill.
        if (std::strcmp(mode, "off") == 0) {
            window->values->intervalSlider->value(1.0);
            window->values->applyRefreshInterval();
        }
        if (std::strcmp(mode, "line") == 0) {
            window->openLineWindow(); // polling as usual, with the line window shown
        }
        if (std::strcmp(mode, "parameter-set") == 0) {
            // Polling as usual, with the parameter set window shown beside the device tab.
            window->openParameterSetWindow();
        }
    }
    // The window's first drawing is start-up, not running.
    runUntil(
        *window, [] { return false; }, 300'000);
    const double cpuStart = cpuSeconds();
    const std::int64_t start = nowMicros();
    long passes = 0;
    while (nowMicros() - start < static_cast<std::int64_t>(seconds * 1e6)) {
        window->pass();
        ++passes;
    }
    const double wall = static_cast<double>(nowMicros() - start) / 1e6;
    std::printf("cpu mode %s cpu_s %.3f wall_s %.3f passes %ld peak_rss_kib %ld\n", mode,
                cpuSeconds() - cpuStart, wall, passes, peakRssKiB());
    return 0;
}

// A box of one pixel in the middle of a tab group that notes when the group is drawn. Not at a
// corner: FLTK 1.4's Fl_Tabs clips its child area below the selection border under the tab
// headers (a few pixels of the group's top), and the groups reach below the tab set, so a child
// there counts as clipped and is never drawn.
struct DrawProbe : Fl_Box {
    std::int64_t drawnAt = 0;
    using Fl_Box::Fl_Box;
    void draw() override {
        Fl_Box::draw();
        drawnAt = nowMicros();
    }
};

// Sends a press and a release of button 1 at (x, y) of the window through the X server, as a
// pointer would.
void sendClick(Program& window, int x, int y) {
    XEvent e{};
    e.xbutton.display = fl_display;
    e.xbutton.window = fl_xid(&window);
    e.xbutton.root = RootWindow(fl_display, fl_screen);
    e.xbutton.x = x;
    e.xbutton.y = y;
    e.xbutton.x_root = window.x() + x;
    e.xbutton.y_root = window.y() + y;
    e.xbutton.button = Button1;
    e.xbutton.same_screen = True;
    e.xbutton.time = CurrentTime;
    e.xbutton.type = ButtonPress;
    XSendEvent(fl_display, e.xbutton.window, True, ButtonPressMask, &e);
    e.xbutton.type = ButtonRelease;
    e.xbutton.state = Button1Mask;
    XSendEvent(fl_display, e.xbutton.window, True, ButtonReleaseMask, &e);
    XFlush(fl_display);
}

// A point on the header of `group` in the tab set.
bool tabHeaderPoint(Program& window, Fl_Group* group, int& x, int& y) {
    y = window.tabs->y() + 10;
    for (x = window.tabs->x() + 2; x < window.tabs->x() + window.tabs->w(); x += 2) {
        if (window.tabs->which(x, y) == group) {
            return true;
        }
    }
    return false;
}

// Clicks alternately on the "Values" and "Statices" tabs and takes the time from each click to
// the newly shown tab drawn, while the program runs its passes (between clicks for 50 to 150 ms).
int click(const char* port, int clicks, const char* mode) {
    auto window = makeWindow(port);
    Program& w = *window;
    if (std::strcmp(mode, "disconnected") != 0) {
        w.connection->connect();
        if (!w.session.port().isOpen() ||
            runUntil(
                w, [&] { return allEntriesHoldValues(w); }, 20'000'000) < 0) {
            std::fprintf(stderr, "realtime_bench: the display did not fill\n");
            return 1;
        }
        if (std::strcmp(mode, "busy") == 0) {
            for (auto& e : w.registerCache.entries) {
                e.period = 4; // every entry due again at once: the line never rests
            }
        }
    }
    const quarn::gui::TabIndex shown[2] = {quarn::gui::StaticsTab, quarn::gui::ValuesTab};
    DrawProbe* probes[2] = {};
    int px[2] = {};
    int py[2] = {};
    for (int i = 0; i < 2; ++i) {
        Fl_Group* group = w.tabGroups[shown[i]];
        probes[i] = new DrawProbe(group->x() + group->w() / 2, group->y() + group->h() / 2, 1, 1);
        group->add(probes[i]);
        if (!tabHeaderPoint(w, group, px[i], py[i])) {
            std::fprintf(stderr, "realtime_bench: no tab header found\n");
            return 1;
        }
    }
    runUntil(
        w, [] { return false; }, 300'000);
    std::vector<double> millis;
    unsigned pause = 1;
    for (int k = 0; k < clicks; ++k) {
        DrawProbe& probe = *probes[k % 2];
        probe.drawnAt = 0;
        const std::int64_t sent = nowMicros();
        sendClick(w, px[k % 2], py[k % 2]);
        if (runUntil(
                w, [&] { return probe.drawnAt != 0; }, 2'000'000) < 0) {
            std::fprintf(stderr, "realtime_bench: click %d was not drawn\n", k);
            return 1;
        }
        millis.push_back(static_cast<double>(probe.drawnAt - sent) / 1000.0);
        pause = pause * 1103515245u + 12345u;
        runUntil(
            w, [] { return false; }, 50'000 + (pause >> 8) % 100'000);
    }
    std::sort(millis.begin(), millis.end());
    std::printf("click mode %s clicks %d median_ms %.3f max_ms %.3f\n", mode, clicks,
                millis[millis.size() / 2], millis.back());
    return 0;
}

int startup() {
    const std::int64_t start = nowMicros();
    auto window = std::make_unique<Program>("COM1");
    Fl::flush();
    Fl::wait(0.0);
    std::printf("startup window_us %lld\n", static_cast<long long>(nowMicros() - start));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "connect" && argc == 3) {
        return connect(argv[2]);
    }
    if (command == "exchange" && argc == 4) {
        return exchange(argv[2], std::atof(argv[3]));
    }
    if (command == "cpu" && argc == 5) {
        return cpu(argv[2], std::atof(argv[3]), argv[4]);
    }
    if (command == "click" && argc == 5) {
        return click(argv[2], std::atoi(argv[3]), argv[4]);
    }
    if (command == "startup" && argc == 2) {
        return startup();
    }
    std::fprintf(stderr, "usage: realtime_bench connect PORT | exchange PORT SECONDS | "
                         "cpu PORT SECONDS polling|off|disconnected|line | "
                         "click PORT CLICKS polling|busy|disconnected | startup\n");
    return 2;
}
