#pragma once
// The events file beside a CSV log and the names of the day files: what the CSV logger writes
// besides its data lines, as plain functions over texts and calendar times, so that the rules
// are tested without a file or a time zone.
//
// The events file of a log named "x.csv" is "x.events.csv": a header line, then one line per
// event, "<local time>;<event>;<detail>", the time as ISO 8601 with its offset from UTC
// ("2026-12-14T03:15:07+01:00"). A name that does not end in ".csv" (any case) keeps all of
// itself: "log" gives "log.events.csv", "log.txt" gives "log.txt.events.csv".
//
// With a file per day, the log named "x.csv" is written into "x-2026-12-14.csv" while the local
// date is the 14th ("log" into "log-2026-12-14.csv"); the events of every day go into the one
// events file of the name chosen.

#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "polling/link_events.hpp"

namespace quarn::polling {

// The platform's time zone: the local calendar time of `seconds` (since the Unix epoch) and the
// offset of local time from UTC at that moment, in seconds east of Greenwich (CET: 3600). False
// when the system has no local time for that moment.
using LocalTimeOf = bool (*)(std::int64_t seconds, std::tm& local, int& utcOffsetSeconds);

// A moment as the PC's clock shows it: the local date and time and the offset from UTC.
struct LocalStamp {
    int year = 1970;
    int month = 1; // 1 .. 12
    int day = 1;   // 1 .. 31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int utcOffsetSeconds = 0;

    // The calendar day as one ordered number (yyyymmdd).
    std::int64_t dayNumber() const { return (std::int64_t{year} * 100 + month) * 100 + day; }
};

// `wallMicros` (µs since the Unix epoch, floored to the second) in the time zone `localTime`;
// in UTC when there is none or it has no time for that moment.
LocalStamp localStampOf(std::int64_t wallMicros, LocalTimeOf localTime);

// "2026-12-14T03:15:07+01:00", as a NUL-ended text.
using IsoTimeText = std::array<char, 32>;
IsoTimeText isoTimeText(const LocalStamp& stamp);

// The events by name, in the order of LinkEvent: a name is written as the enumeration spells it.
inline constexpr std::array<std::string_view, 11> linkEventNames = {
    "LoggingStarted",   "LoggingStopped", "LinkLost",       "Reconnecting",
    "DeviceIdentified", "LoggingResumed", "OtherUnitFound", "NewDayFile",
    "Connected",        "Disconnected",   "LoggingWaiting",
};
static_assert(static_cast<std::size_t>(LinkEvent::LoggingWaiting) + 1 == linkEventNames.size(),
              "one name per event");
std::string_view linkEventName(LinkEvent event);

inline constexpr std::string_view eventsHeader = "Time;Event;Detail";

// Appends the events line of `event` at `stamp` with `detail`. The detail stays on the line: a
// control character (a line break from a device's text) becomes a space, and a detail holding
// ';' or '"' is quoted, its quotes doubled, so that a spreadsheet reads it as one field.
void appendEventLine(std::string& line, const LocalStamp& stamp, LinkEvent event,
                     std::string_view detail);

// The events of `ring` from number `firstNumber` on (EventRing::recorded), oldest first, as the
// events file's lines would have them.
std::vector<std::string> eventLines(const EventRing& ring, LocalTimeOf localTime,
                                    std::uint64_t firstNumber = 0);

// "x.csv" -> "x.events.csv"; "log" -> "log.events.csv".
std::string eventsFileOf(std::string_view logPath);
// Into `file`: the day file of the log named `logPath` for the date of `day` ("x.csv" ->
// "x-2026-12-14.csv"). Reuses `file`'s room: nothing is allocated when it holds the name's
// length plus dayFileExtra.
void putDayFileName(std::string& file, std::string_view logPath, const LocalStamp& day);
inline constexpr std::size_t dayFileExtra = 16; // "-2026-12-14" and ".csv" where none was

} // namespace quarn::polling
