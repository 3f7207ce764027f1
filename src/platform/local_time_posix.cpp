#include "local_time.hpp"

namespace quarn::platform {

bool localTime(std::time_t clock, std::tm& local) {
    return localtime_r(&clock, &local) != nullptr;
}

bool localTimeWithOffset(std::int64_t seconds, std::tm& local, int& utcOffsetSeconds) {
    const auto clock = static_cast<std::time_t>(seconds);
    if (localtime_r(&clock, &local) == nullptr) {
        return false;
    }
    utcOffsetSeconds = static_cast<int>(local.tm_gmtoff); // glibc and the BSDs keep it in the tm
    return true;
}

} // namespace quarn::platform
