// Figures of the trend window: the memory of the whole program after 24 hours of history, the
// time to draw a 24-hour span of four quantities, and opening a one-week CSV log at one line a
// second: the time until it is shown, the longest step (how long the window is held at most) and
// how far the resident memory rises while reading it and once it is shown, against the file's
// size. The real main window runs in-process against the simulated inverter; the history is
// filled through the same record path the read-out callbacks use, one value a second for a day.
// Prints lines "figure: <name>: <value> <unit>". Needs an X display; the peak memory needs Linux.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <FL/Fl.H>
#include <FL/fl_draw.H>

#include "gui/shell/ondrix.hpp"
#include "gui/trend/trend_window.hpp"
#include "simulator/device.hpp"
#include "simulator/registry.hpp"
#include "simulator/simulated_uart.hpp"
#include "support/virtual_time.hpp"
#include "trends/csv_log.hpp"

namespace {

using quarn::test::VirtualTime;
using Port = quarn::simulator::SimulatedUart<VirtualTime>;
using Program = quarn::gui::Ondrix<Port, VirtualTime>;
using Clock = std::chrono::steady_clock;

// A line of /proc/self/status in MB: "VmRSS:" the resident memory, "VmHWM:" its peak.
double statusMegabytes(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) {
            return std::stod(line.substr(field.size())) / 1024.0;
        }
    }
    return -1;
}

double residentMegabytes() {
    return statusMegabytes("VmRSS:");
}

// Starts the peak of the resident memory anew from its present size.
bool resetPeak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return static_cast<bool>(clear);
}

// Opens the log as the window does: in steps from the passes, the window answering in between.
// Returns the ms until it is shown; `longestStep` (ms) is how long the window was held at most.
double openInSteps(quarn::gui::TrendWindow& trend, const std::string& path, double& longestStep,
                   int& steps) {
    const auto before = Clock::now();
    trend.startLog(path);
    steps = 0;
    for (;;) {
        const auto stepBefore = Clock::now();
        const bool done = trend.loadStep();
        longestStep =
            std::max(longestStep,
                     std::chrono::duration<double, std::milli>(Clock::now() - stepBefore).count());
        ++steps;
        if (done) {
            break;
        }
        Fl::check();
    }
    trend.plot->redraw();
    Fl::flush();
    return std::chrono::duration<double, std::milli>(Clock::now() - before).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main() {
    quarn::simulator::Device device{{}, VirtualTime::micros};
    quarn::simulator::Attachment attachment{"SIM1", device};
    auto window = std::make_unique<Program>("SIM1");
    window->longestWait = 0;
    window->connection->connect();
    for (int i = 0; i < 20000; ++i) {
        window->pass();
        VirtualTime::advance(100);
    }
    std::printf("figure: trend memory at start (whole program): %.1f MB\n", residentMegabytes());

    // A day of one value a second for every quantity kept, with a gap now and then.
    quarn::polling::Trends& trends = window->trends;
    const std::int64_t start = 1'700'000'000'000;
    char text[32];
    for (std::int64_t s = 0; s < 86'400; ++s) {
        trends.now = start + s * 1000;
        for (auto& q : trends.quantities) {
            const bool gap = s % 3600 == 1800;
            const int length =
                gap ? 0
                    : std::snprintf(text, sizeof text, "%.1f",
                                    230.0 + static_cast<double>(s % 600) * 0.1 + q.key);
            trends.record(q.key, text, static_cast<std::size_t>(length));
        }
    }
    window->pass();
    std::printf("figure: trend memory after 24 h of history (whole program): %.1f MB\n",
                residentMegabytes());

    // The window with four quantities over the whole day.
    for (auto entry : {quarn::polling::AcPowerEntry, quarn::polling::DcVoltageEntry,
                       quarn::polling::TemperatureEntry, quarn::polling::AcVoltageAEntry}) {
        window->openTrendWindow(entry);
    }
    quarn::gui::TrendWindow& trend = *window->trendWindow;
    trend.wallMs = trends.now;
    trend.spanChoice->value(3); // 24 h
    Fl::flush();
    Fl::wait(0.1);
    std::vector<double> draws;
    trend.make_current();
    const int w = trend.plot->w();
    const int h = trend.plot->h();
    Fl_Offscreen offscreen = fl_create_offscreen(w, h);
    for (int i = 0; i < 21; ++i) {
        fl_begin_offscreen(offscreen);
        const auto before = Clock::now();
        trend.plot->drawAt(0, 0, w, h);
        Fl::flush();
        const auto after = Clock::now();
        fl_end_offscreen();
        draws.push_back(std::chrono::duration<double, std::milli>(after - before).count());
    }
    fl_delete_offscreen(offscreen);
    std::printf("figure: trend draw of a 24 h span, 4 quantities, %dx%d: %.2f ms\n", w, h,
                median(draws));

    // A week of log lines at one a second, as the logging writes them.
    const std::string path = "/tmp/ondrix-trend-bench-week.csv";
    {
        std::ofstream out(path);
        out << quarn::polling::csvLogHeader << '\n';
        char line[160];
        for (std::int64_t s = 0; s < 7 * 86'400; ++s) {
            std::snprintf(line, sizeof line,
                          "%02lldh:%02lldm:%02llds;;%lld;W;%.1f;V; 4;;%.1f;\xC2\xB0"
                          "C;%.1f;V;%lld;Wh;\n",
                          static_cast<long long>(s / 3600), static_cast<long long>(s / 60 % 60),
                          static_cast<long long>(s % 60), static_cast<long long>(s % 3000),
                          350.0 + static_cast<double>(s % 100) * 0.1,
                          30.0 + static_cast<double>(s % 40) * 0.5,
                          230.0 + static_cast<double>(s % 7) * 0.1,
                          static_cast<long long>(1'000'000 + s));
            out << line;
        }
    }
    std::ifstream sized(path, std::ios::ate);
    const double megabytes = static_cast<double>(sized.tellg()) / 1024.0 / 1024.0;
    // The first open, with no log held before: how far the memory rises while reading it (the
    // peak) and once it is shown (what stays), against the file's size.
    const double residentBefore = residentMegabytes();
    const bool peakKnown = resetPeak();
    double longestStep = 0;
    int steps = 0;
    std::vector<double> reads;
    reads.push_back(openInSteps(trend, path, longestStep, steps));
    const double peak = statusMegabytes("VmHWM:");
    const double residentShown = residentMegabytes();
    if (!trend.showingLog) {
        std::fprintf(stderr, "trend_bench: the week log was refused\n");
        return 1;
    }
    // Twice more for the time (each replaces the log shown before).
    for (int i = 0; i < 2; ++i) {
        reads.push_back(openInSteps(trend, path, longestStep, steps));
    }
    std::remove(path.c_str());
    std::printf(
        "figure: trend open of a one-week log at 1 s (%.1f MB, 604800 lines, shown): %.0f ms\n",
        megabytes, median(reads));
    std::printf("figure: trend open of the one-week log, longest step (the window held): %.0f ms "
                "in %d steps\n",
                longestStep, steps);
    if (peakKnown) {
        std::printf("figure: trend open of the one-week log, peak resident rise while reading: "
                    "%.1f MB (%.0f %% of the file)\n",
                    peak - residentBefore, 100.0 * (peak - residentBefore) / megabytes);
    }
    std::printf("figure: trend open of the one-week log, resident rise once shown: %.1f MB "
                "(%.0f %% of the file)\n",
                residentShown - residentBefore,
                100.0 * (residentShown - residentBefore) / megabytes);
    std::printf("figure: trend memory with the week log open (whole program): %.1f MB\n",
                residentMegabytes());
    return 0;
}
