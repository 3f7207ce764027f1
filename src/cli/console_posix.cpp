#include "console.hpp"

#include <poll.h>
#include <unistd.h>

#include <csignal>
#include <ctime>

namespace quarn::cli {

namespace {
volatile std::sig_atomic_t stopSignal = 0;

extern "C" void noteStop(int) {
    stopSignal = 1;
}
} // namespace

void waitForLine(int descriptor, double seconds) {
    if (seconds <= 0) {
        return;
    }
    timespec wait{};
    wait.tv_sec = static_cast<std::time_t>(seconds);
    wait.tv_nsec = static_cast<long>((seconds - static_cast<double>(wait.tv_sec)) * 1e9);
    pollfd watched{descriptor, POLLIN, 0};
    // A signal ends the wait (EINTR): the pass after it sees the stop.
    ppoll(&watched, descriptor >= 0 ? 1 : 0, &wait, nullptr);
}

bool stderrIsTerminal() {
    return isatty(STDERR_FILENO) == 1;
}

void catchStopSignals() {
    struct sigaction action {};
    action.sa_handler = noteStop;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no SA_RESTART: the wait is cut short
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool stopRequested() {
    return stopSignal != 0;
}

// A terminal takes UTF-8 as it is.
void showTextWhole() {}

} // namespace quarn::cli
