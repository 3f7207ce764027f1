// Figures of the real program on the wall clock, against ondrix-sim on a pseudo-terminal:
//   realtime_bench connect  PORT              time from Connect to a full display
//   realtime_bench exchange PORT SECONDS      exchanges per second with every entry always due
//   realtime_bench cpu      PORT SECONDS MODE CPU time while running (MODE: polling, off,
//                                             disconnected)
//   realtime_bench startup                    time from main() to the window drawn
// Each prints one line "key value ..." for scripts/bench. The window is the real
// Ondrix<Uart, Time>; the bench drives its polling pass like run() does.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <FL/Fl.H>

#include "gui/shell/ondrix.hpp"
#include "windows/time.hpp"
#include "windows/uart.hpp"

namespace {

using Program = quarn::gui::Ondrix<quarn::windows::Uart, quarn::windows::Time>;

std::int64_t nowMicros() { return quarn::windows::Time::now() / 1000; }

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

// Passes until `done` holds or `limitMicros` have passed; the time it took, or -1.
template <class Done>
std::int64_t runUntil(Program& window, Done done, std::int64_t limitMicros) {
    const std::int64_t start = nowMicros();
    while (!done()) {
        if (nowMicros() - start > limitMicros) {
            return -1;
        }
        window.pass();
    }
    return nowMicros() - start;
}

std::unique_ptr<Program> connectTo(const char* port) {
    auto window = std::make_unique<Program>(port);
    window->connection->connect();
    if (!window->connection->port.isOpen()) {
        std::fprintf(stderr, "realtime_bench: cannot open %s\n", port);
        std::exit(1);
    }
    return window;
}

int connect(const char* port) {
    auto window = connectTo(port);
    const std::int64_t start = nowMicros();
    const bool identified = runUntil(
        *window, [&] { return window->connection->turn < quarn::gui::clientCount; },
        10'000'000) >= 0;
    const std::int64_t identifiedAt = nowMicros() - start;
    const bool full = runUntil(*window, [&] { return allEntriesHoldValues(*window); },
                               20'000'000) >= 0;
    const std::int64_t fullAt = nowMicros() - start;
    const bool editors = runUntil(*window, [&] { return window->deviceTabHoldsValues(); },
                                  20'000'000) >= 0;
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
    if (runUntil(*window, [&] { return allEntriesHoldValues(*window); }, 20'000'000) < 0 ||
        runUntil(*window, [&] { return window->deviceTabHoldsValues(); }, 20'000'000) < 0) {
        std::fprintf(stderr, "realtime_bench: the display did not fill\n");
        return 1;
    }
    // Every live entry due again a microsecond after its answer: the line never rests.
    for (auto& e : window->registerCache.entries) {
        e.period = 4;
    }
    std::array<std::int64_t, quarn::gui::RegisterCache::entryCount> seen{};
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
    auto window = std::make_unique<Program>(port);
    if (std::strcmp(mode, "disconnected") != 0) {
        window->connection->connect();
        if (std::strcmp(mode, "off") == 0) {
            window->values->intervalSlider->value(1.0);
            window->values->applyRefreshInterval();
        }
        runUntil(*window, [&] { return allEntriesHoldValues(*window); }, 20'000'000);
    }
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

int startup() {
    const std::int64_t start = nowMicros();
    auto window = std::make_unique<Program>("COM1");
    Fl::flush();
    Fl::wait(0.0);
    std::printf("startup window_us %lld\n", static_cast<long long>(nowMicros() - start));
    return 0;
}

}  // namespace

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
    if (command == "startup" && argc == 2) {
        return startup();
    }
    std::fprintf(stderr, "usage: realtime_bench connect PORT | exchange PORT SECONDS | "
                         "cpu PORT SECONDS polling|off|disconnected | startup\n");
    return 2;
}
