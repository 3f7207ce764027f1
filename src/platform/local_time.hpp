#pragma once
#include <cstdint>
#include <ctime>
#include <string>

namespace quarn::platform {

// The local calendar time of `clock` in the system's time zone; false when it has none.
bool localTime(std::time_t clock, std::tm& local);

// The local calendar time of `seconds` (since the Unix epoch) and the offset of local time from
// UTC at that moment in seconds east of Greenwich (3600 in Central European winter time, 7200 in
// summer); false when the system has no local time for that moment. The shape of
// polling::LocalTimeOf, so that the CSV logger dates its events and day files with it.
bool localTimeWithOffset(std::int64_t seconds, std::tm& local, int& utcOffsetSeconds);
// Local time of the PC for `micros` (microseconds since the Unix epoch, floored to seconds),
// formatted with strftime; empty when the system has no local time for it.
std::string localTimeText(std::int64_t micros, const char* format);
// The time stamp in the names of the files the program offers: 2024-05-01_13h_05m_09s.
inline constexpr const char* fileNameTimeFormat = "%Y-%m-%d_%Hh_%Mm_%Ss";

} // namespace quarn::platform
