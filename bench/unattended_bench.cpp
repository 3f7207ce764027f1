// Weeks of unattended logging: the memory of the whole program after one day and after 14 days
// on the virtual clock, polling the simulated inverter at the fastest refresh (1 s) and logging
// every 3 s into a file per day, with the link lost once an hour.
//
// The link is lost by taking the simulated device off its port name: the open port fails on its
// next read or write, as a port whose adapter was pulled does. Ten seconds later the device is
// back at the same name and this program presses Connect itself (the session does not reconnect
// on its own yet); it also records the link's events in the events file the way the session's
// reports will (lost, reconnecting, identified, resumed), so that the file grows as it will.
//
// Prints lines "figure: <name>: <value> <unit>". Needs an X display.
//   unattended_bench [DAYS]   (default 14)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <FL/Fl.H>

#include "gui/shell/ondrix.hpp"
#include "polling/link_events.hpp"
#include "simulator/device.hpp"
#include "simulator/registry.hpp"
#include "simulator/simulated_uart.hpp"
#include "support/virtual_time.hpp"

namespace {

using quarn::test::VirtualTime;
using Port = quarn::simulator::SimulatedUart<VirtualTime>;
using Program = quarn::gui::Ondrix<Port, VirtualTime>;
using quarn::polling::LinkEvent;

constexpr std::int64_t second = 1'000'000;
constexpr std::int64_t hour = 3600 * second;
constexpr std::int64_t day = 24 * hour;
constexpr std::int64_t outage = 10 * second;

double residentMegabytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stod(line.substr(6)) / 1024.0;
        }
    }
    return -1;
}

std::int64_t wallMicros() {
    return VirtualTime::wallNow() / 1000;
}

std::size_t linesIn(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::size_t lines = 0;
    std::string line;
    while (std::getline(in, line)) {
        ++lines;
    }
    return lines;
}

} // namespace

int main(int argc, char** argv) {
    const int days = argc > 1 ? std::max(1, std::atoi(argv[1])) : 14;
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("ondrix-unattended-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::string logPath = (folder / "unattended.csv").string();

    quarn::simulator::Device device{{}, VirtualTime::micros};
    auto attachment = std::make_unique<quarn::simulator::Attachment>("SIM1", device);
    auto window = std::make_unique<Program>("SIM1");
    window->longestWait = 0;
    window->connection->connect();

    // The fastest intervals: refresh every second, a CSV line every 3 s, a file per day.
    quarn::gui::Values& values = *window->values;
    values.intervalSlider->value(0.0);
    values.logIntervalChoice->value(0);
    values.applyRefreshInterval();
    values.perDayButton->value(1);
    values.choosePath = [&](const quarn::gui::SaveQuestion&) -> std::optional<std::string> {
        return logPath;
    };

    const auto started = std::chrono::steady_clock::now();
    const std::int64_t begin = VirtualTime::micros;
    std::int64_t lastDraw = begin;
    long passes = 0;
    // Runs the program until `until` (virtual µs): passes at the same instant while something
    // moves, then the clock goes on to the next moment anything is due (the session, a view, a
    // byte on the line), at least a microsecond.
    const auto runTo = [&](std::int64_t until) {
        int busyRun = 0;
        while (VirtualTime::micros < until) {
            const bool busy = window->poll();
            ++passes;
            if (busy && ++busyRun < 16) {
                continue;
            }
            busyRun = 0;
            if (VirtualTime::micros - lastDraw >= second) {
                Fl::check(); // draw what the passes changed, once a virtual second
                lastDraw = VirtualTime::micros;
            }
            const std::int64_t line =
                window->session.scheduler.link.paused
                    ? quarn::protocol::neverDue
                    : static_cast<const Port&>(window->session.port()).nextActivity();
            const std::int64_t wake = std::min({window->wakeTime(), line, until});
            VirtualTime::micros = std::min(std::max(VirtualTime::micros + 1, wake), until);
        }
    };
    runTo(begin + 20 * second); // identified, every value read
    values.toggleLogging();
    if (!window->csvLogger.logging()) {
        std::fprintf(stderr, "unattended_bench: logging did not start (%s)\n", logPath.c_str());
        return 1;
    }

    double afterOneDay = 0;
    long losses = 0;
    for (int h = 0; h < days * 24; ++h) {
        const std::int64_t hourStart = begin + 20 * second + h * hour;
        runTo(hourStart + hour - outage);
        // The adapter pulled: the port fails on its next use.
        attachment.reset();
        window->csvLogger.event(LinkEvent::LinkLost, "port gone", wallMicros());
        runTo(hourStart + hour - outage + second);
        window->csvLogger.event(LinkEvent::Reconnecting, "SIM1", wallMicros());
        runTo(hourStart + hour);
        attachment = std::make_unique<quarn::simulator::Attachment>("SIM1", device);
        window->connection->connect();
        ++losses;
        runTo(hourStart + hour + 2 * second);
        window->csvLogger.event(LinkEvent::DeviceIdentified, "QBI-5000", wallMicros());
        window->csvLogger.event(LinkEvent::LoggingResumed, window->csvLogger.path(), wallMicros());
        if (h % 24 == 23) {
            const double now = residentMegabytes();
            if (h == 23) {
                afterOneDay = now;
            }
            std::printf("figure: unattended memory after %d day%s (whole program): %.1f MB\n",
                        h / 24 + 1, h == 23 ? "" : "s", now);
            std::fflush(stdout);
        }
    }
    const double afterAll = residentMegabytes();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    std::size_t dayFiles = 0;
    std::size_t csvLines = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name != "unattended.events.csv") {
            ++dayFiles;
            csvLines += linesIn(entry.path());
        }
    }
    const std::size_t eventLines = linesIn(folder / "unattended.events.csv");
    std::printf("figure: unattended memory growth from day 1 to day %d: %.1f MB (goal: below "
                "10 MB)\n",
                days, afterAll - afterOneDay);
    std::printf("figure: unattended run: %ld link losses, %zu day files, %zu CSV lines, %zu event "
                "lines, %llu lines not written, %ld passes in %.0f s\n",
                losses, dayFiles, csvLines, eventLines,
                static_cast<unsigned long long>(window->csvLogger.linesNotWritten()), passes,
                seconds);
    values.toggleLogging();
    window.reset();
    std::filesystem::remove_all(folder);
    return 0;
}
