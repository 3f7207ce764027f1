#pragma once
#include <ctime>

namespace quarn::windows {

// The local calendar time of `clock` in the system's time zone; false when it has none.
bool localTime(std::time_t clock, std::tm& local);

} // namespace quarn::windows
