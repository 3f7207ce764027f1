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
#include "platform/idle_wait.hpp"
#include "platform/port.hpp"
#include "platform/time.hpp"
#include "platform/uart.hpp"
#include "protocol/link.hpp"

namespace {

using namespace quarn;

// The system's clocks; between passes it waits for the line as the window's event loop does:
// until the next pass is due, a byte arrives on the port or a signal comes.
class SystemClock final : public cli::Clock {
public:
    // The longest wait of an idle pass, µs: as the window's.
    static constexpr std::int64_t longestWait = 500000;

    std::int64_t now() const override { return platform::Time::monotonicNow() / 1000; }
    std::int64_t wall() const override { return platform::Time::wallNow() / 1000; }
    bool stop() const override { return cli::stopRequested(); }
    bool showsProgress() const override { return progress; }

    void between(const polling::Session& session, bool busy, std::int64_t untilDue) override {
        if (busy) {
            return; // bytes move: the next pass follows at once
        }
        fineTimer.hold(session.port().isOpen());
        const bool reading = session.linkActive() && !session.scheduler.link.paused;
        platform::LineWait line = platform::LineWait::Quiet;
        if (session.linkActive()) {
            const protocol::LinkState state = session.scheduler.link.state();
            if (state == protocol::LinkState::Receiving) {
                // Over a network the rest of an answer comes in segments (event_loop.hpp).
                line = session.port().isNetwork() ? platform::LineWait::AnswerAwaited
                                                  : platform::LineWait::AnswerArriving;
            } else if (state == protocol::LinkState::AwaitingAnswer) {
                line = platform::LineWait::AnswerAwaited;
            }
        }
        cli::waitForLine(reading ? session.port().readableDescriptor() : -1,
                         platform::idleWaitSeconds(untilDue < 0 ? 0 : untilDue, line, longestWait));
    }

private:
    bool progress = cli::stderrIsTerminal();
    platform::FineTimer fineTimer;
};

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> given = cli::commandLineArguments(argc, argv);
    const std::vector<std::string_view> arguments(given.begin(), given.end());
    cli::showTextWhole();
    cli::catchStopSignals();
    SystemClock clock;
    return cli::runCommandLine(arguments, platform::portsOf<platform::Port>(), clock, std::cout,
                               std::cerr);
}
