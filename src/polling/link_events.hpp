#pragma once
// What happened to the link and to the CSV log, as the events file beside a CSV log records it:
// the session reports the link's events (lost, reconnecting, identified, another unit), the
// CSV logger its own (started, stopped, resumed, a new day file). Each event carries a short
// detail text (the outcome that ended the link, the unit's texts, the new file's name).

#include <cstdint>
#include <string_view>

namespace quarn::polling {

enum class LinkEvent : std::uint8_t {
    LoggingStarted,   // detail: the CSV file
    LoggingStopped,   // detail: why (the user, the end of the run)
    LinkLost,         // detail: the outcome, "port gone" or "no answer"
    Reconnecting,     // detail: the port name
    DeviceIdentified, // detail: the three identification texts and the software version
    LoggingResumed,   // detail: the CSV file
    OtherUnitFound,   // detail: the texts of the unit found
    NewDayFile,       // detail: the new CSV file
};

} // namespace quarn::polling
