// The event loop watches the serial port's descriptor, so a byte ends the wait at once; the
// wait runs to the next due moment, at most `longest`. select() keeps to the microsecond.
#include "idle_wait.hpp"

#include <algorithm>

namespace quarn::platform {

double idleWaitSeconds(std::int64_t untilDue, LineWait, std::int64_t longest) {
    const std::int64_t micros =
        std::clamp<std::int64_t>(untilDue, 0, std::max<std::int64_t>(longest, 0));
    return static_cast<double>(micros) / 1e6;
}

double modalWaitSeconds(std::int64_t untilDue, LineWait line, std::int64_t longest) {
    constexpr std::int64_t millisecond = 1000;
    std::int64_t micros = std::clamp<std::int64_t>(untilDue, 0, std::max<std::int64_t>(longest, 0));
    switch (line) {
    case LineWait::AnswerArriving:
        return 0.0;
    case LineWait::AnswerAwaited:
        micros = std::min(micros, millisecond);
        break;
    case LineWait::Quiet:
        break;
    }
    return static_cast<double>(micros) / 1e6;
}

// The system timer is fine enough already.
void FineTimer::hold(bool on) {
    held_ = on;
}

} // namespace quarn::platform
