// The event loop waits in MsgWaitForMultipleObjects, which wakes for window messages but cannot
// watch a serial port, and counts its time-out in whole milliseconds (a wait below half a
// millisecond is no wait at all). So:
//  - inside an answer the port is looked at in every pass, as its bytes come every 174 us;
//  - while an answer is awaited, at least every millisecond (the first byte may be read up to
//    about a millisecond late; the answer's later bytes, already in the driver's buffer, are
//    then read in passes that follow at once, and its last byte in time);
//  - otherwise the wait ends a millisecond before the due moment, since a wait may overrun by
//    up to a millisecond, and the passes up to the due moment follow without waiting, so that
//    the quiet time and the deadlines end on the microsecond as before.
// The waits are that short only with a system timer of 1 ms (timeBeginPeriod), held while the
// port is open; with the default of 15.6 ms a 1 ms wait would take 15.6 ms.
#include "idle_wait.hpp"

#include <algorithm>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <mmsystem.h> // timeBeginPeriod, after windows.h, which it needs

namespace quarn::platform {
namespace {

constexpr std::int64_t millisecond = 1000;

} // namespace

double idleWaitSeconds(std::int64_t untilDue, LineWait line, std::int64_t longest) {
    std::int64_t micros = std::clamp<std::int64_t>(untilDue, 0, std::max<std::int64_t>(longest, 0));
    switch (line) {
    case LineWait::AnswerArriving:
        return 0.0;
    case LineWait::AnswerAwaited:
        micros = std::min(micros, millisecond);
        break;
    case LineWait::Quiet:
        micros = micros > millisecond ? micros - millisecond : 0;
        break;
    }
    // Whole milliseconds, rounded down: the event loop would round 0.5 ms up.
    return static_cast<double>(micros / millisecond) / 1000.0;
}

// The message loop of a dialog is served the same way as the program's own.
double modalWaitSeconds(std::int64_t untilDue, LineWait line, std::int64_t longest) {
    return idleWaitSeconds(untilDue, line, longest);
}

void FineTimer::hold(bool on) {
    if (on == held_) {
        return;
    }
    if (on) {
        held_ = timeBeginPeriod(1) == TIMERR_NOERROR;
    } else {
        timeEndPeriod(1);
        held_ = false;
    }
}

} // namespace quarn::platform
