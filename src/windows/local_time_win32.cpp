/*
 * Gives the local calendar time through localtime_s, which writes into the caller's tm.
 */
#include "local_time.hpp"

namespace quarn::windows {

// The arguments run in the reverse order from localtime_r, and zero means success.
bool localTime(std::time_t clock, std::tm& local) {
    return localtime_s(&local, &clock) == 0;
}

} // namespace quarn::windows
