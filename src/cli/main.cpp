// ondrix-cli: the device work of the window (identification, read-outs, the CSV log, parameter
// sets) from the command line, on the serial port and the system's clocks. No window, no FLTK.
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/arguments.hpp"
#include "cli/console.hpp"
#include "cli/device_work.hpp"
#include "cli/options.hpp"
#include "protocol/link.hpp"
#include "windows/idle_wait.hpp"
#include "windows/port.hpp"
#include "windows/time.hpp"
#include "windows/uart.hpp"

namespace {

using namespace quarn;

// The system's clocks; between passes it waits for the line as the window's event loop does:
// until the next pass is due, a byte arrives on the port or a signal comes.
class SystemClock {
public:
    // The longest wait of an idle pass, µs: as the window's.
    static constexpr std::int64_t longestWait = 500000;

    std::int64_t now() const { return windows::Time::monotonicNow() / 1000; }
    std::int64_t wall() const { return windows::Time::wallNow() / 1000; }
    bool stop() const { return cli::stopRequested(); }
    bool showsProgress() const { return progress; }

    void between(const polling::Session<windows::Port>& session, bool busy, std::int64_t untilDue) {
        if (busy) {
            return; // bytes move: the next pass follows at once
        }
        fineTimer.hold(session.port.isOpen());
        const bool reading = session.linkActive() && !session.scheduler.link.paused;
        windows::LineWait line = windows::LineWait::Quiet;
        if (session.linkActive()) {
            const protocol::LinkState state = session.scheduler.link.state();
            if (state == protocol::LinkState::Receiving) {
                // Over a network the rest of an answer comes in segments (event_loop.hpp).
                line = session.port.isNetwork() ? windows::LineWait::AnswerAwaited
                                                : windows::LineWait::AnswerArriving;
            } else if (state == protocol::LinkState::AwaitingAnswer) {
                line = windows::LineWait::AnswerAwaited;
            }
        }
        cli::waitForLine(reading ? session.port.readableDescriptor() : -1,
                         windows::idleWaitSeconds(untilDue < 0 ? 0 : untilDue, line, longestWait));
    }

private:
    bool progress = cli::stderrIsTerminal();
    windows::FineTimer fineTimer;
};

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> given = cli::commandLineArguments(argc, argv);
    const std::vector<std::string_view> arguments(given.begin(), given.end());
    cli::showTextWhole();
    cli::catchStopSignals();
    SystemClock clock;
    return cli::runCommandLine<windows::Port>(arguments, clock, std::cout, std::cerr);
}
