/*
 * Turns a wall-clock time in ms since the Unix epoch into the report's local date text, clock text
 * and UTC offset. Each comes from the calendar stamp that localStampOf gives for the whole second
 * holding `ms`. The millisecond fraction is added on its own, and only when asked for.
 */
#include "report/report_time.hpp"

#include <cstdio>

namespace quarn::polling {

namespace {

LocalStamp stampOf(LocalTimeOf localTime, std::int64_t ms) {
    // The ms are floored to whole seconds and then scaled to microseconds for localStampOf. For
    // example, ms = -1 gives floorDiv -1, so -1'000'000 µs: the second before the epoch, not the
    // epoch itself.
    return localStampOf(floorDiv(ms, 1000) * 1'000'000, localTime);
}

} // namespace

std::string reportDateText(LocalTimeOf localTime, std::int64_t ms) {
    const LocalStamp t = stampOf(localTime, ms);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", t.year, t.month, t.day);
    return text;
}

std::string reportClockText(LocalTimeOf localTime, std::int64_t ms) {
    const LocalStamp t = stampOf(localTime, ms);
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", t.hour, t.minute, t.second);
    return text;
}

std::string reportTimeText(LocalTimeOf localTime, std::int64_t ms, bool millis) {
    std::string text = reportDateText(localTime, ms) + " " + reportClockText(localTime, ms);
    if (millis) {
        char fraction[8];
        // The remainder after flooring always lies in 0..999, even before the epoch. For example,
        // ms = -1 gives -1 - (-1000) = 999, so ".999".
        std::snprintf(fraction, sizeof fraction, ".%03d",
                      static_cast<int>(ms - floorDiv(ms, 1000) * 1000));
        text += fraction;
    }
    return text;
}

std::int64_t localOffsetMs(LocalTimeOf localTime, std::int64_t ms) {
    return std::int64_t{stampOf(localTime, ms).utcOffsetSeconds} * 1000;
}

} // namespace quarn::polling
