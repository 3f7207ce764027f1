/*
 * Gives the local calendar time through localtime_r, which writes into the caller's tm.
 */
#include "local_time.hpp"

namespace quarn::windows {

// True when localtime_r filled `local`, which it signals with a non-null result.
bool localTime(std::time_t clock, std::tm& local) {
    return localtime_r(&clock, &local) != nullptr;
}

} // namespace quarn::windows
