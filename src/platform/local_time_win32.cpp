#include "local_time.hpp"

namespace quarn::platform {

bool localTime(std::time_t clock, std::tm& local) {
    return localtime_s(&local, &clock) == 0;
}

bool localTimeWithOffset(std::int64_t seconds, std::tm& local, int& utcOffsetSeconds) {
    const auto clock = static_cast<std::time_t>(seconds);
    if (localtime_s(&local, &clock) != 0) {
        return false;
    }
    // The C runtime's tm has no offset: the local fields read as if they were UTC, less the
    // moment itself.
    std::tm asUtc = local;
    const std::time_t shifted = _mkgmtime(&asUtc);
    if (shifted == static_cast<std::time_t>(-1)) {
        return false;
    }
    utcOffsetSeconds = static_cast<int>(shifted - clock);
    return true;
}

} // namespace quarn::platform
