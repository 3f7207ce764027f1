#pragma once
// How long an idle pass of the polling cycle waits for events on this platform. The event loop
// ends the wait early for a window event and, where the serial port can be watched
// (Uart::readableDescriptor), for a byte arriving on the port. idle_wait_posix.cpp and
// idle_wait_win32.cpp implement this header; the build picks one.

#include <cstdint>

namespace quarn::platform {

// Where the serial line stands, as far as waiting is concerned.
enum class LineWait : std::uint8_t {
    Quiet,          // no answer expected: only the next due moment ends the wait
    AnswerAwaited,  // a request is out and the first byte of its answer is not yet in
    AnswerArriving, // inside an answer: its bytes follow each other at the line's pace
};

// The length in seconds of the event wait of a pass whose next due moment is `untilDue`
// microseconds away (0 or less: due now), waiting at most `longest` microseconds.
double idleWaitSeconds(std::int64_t untilDue, LineWait line, std::int64_t longest);
// The same for the wake-up that keeps the cycle going while a dialog's own event loop runs
// (modal_wake.hpp). That loop does not watch the serial port, so the wait is short while an
// answer is awaited and none while its bytes arrive.
double modalWaitSeconds(std::int64_t untilDue, LineWait line, std::int64_t longest);

// Asks the system for a fine timer resolution while held, where short waits need one, and
// gives it back when released or destroyed.
class FineTimer {
public:
    FineTimer() = default;
    FineTimer(const FineTimer&) = delete;
    FineTimer& operator=(const FineTimer&) = delete;
    ~FineTimer() { hold(false); }

    void hold(bool on);
    bool held() const { return held_; }

private:
    bool held_ = false;
};

} // namespace quarn::platform
