/*
 * Turns recorded link events into the lines of the events file and builds the names of the events
 * and day files. localStampOf gets a moment's local calendar time through the caller's time-zone
 * function. When that function is missing or fails, it works out UTC with std::chrono instead.
 * isoTimeText prints a stamp, appendEventLine builds one line from it, and eventLines does that
 * for each selected event of a ring. The file names keep a ".csv" ending in the spelling given.
 */
#include "event_log.hpp"

#include <chrono>
#include <cstdio>

namespace quarn::polling {

namespace {

// Integer division truncates toward zero; with a positive divisor this floors instead: -1 / 86400
// truncates to 0 with remainder -1, so the result is -1.
std::int64_t floorDivide(std::int64_t value, std::int64_t by) {
    const std::int64_t quotient = value / by;
    return value % by < 0 ? quotient - 1 : quotient;
}

LocalStamp utcStampOf(std::int64_t seconds) {
    const std::int64_t days = floorDivide(seconds, 86400);
    // Always 0 to 86399 because of the floor: one second before the epoch is day -1 at 86399 s,
    // i.e. 1969-12-31 23:59:59.
    const std::int64_t inDay = seconds - days * 86400;
    const std::chrono::year_month_day date{
        std::chrono::sys_days{std::chrono::days{static_cast<std::int32_t>(days)}}};
    LocalStamp stamp;
    stamp.year = static_cast<int>(date.year());
    stamp.month = static_cast<int>(static_cast<unsigned>(date.month()));
    stamp.day = static_cast<int>(static_cast<unsigned>(date.day()));
    stamp.hour = static_cast<int>(inDay / 3600);
    stamp.minute = static_cast<int>(inDay / 60 % 60);
    stamp.second = static_cast<int>(inDay % 60);
    return stamp;
}

// The suffix ".csv" of a log's name in the spelling given, or empty when it has none.
std::string_view csvSuffixOf(std::string_view path) {
    constexpr std::string_view csv = ".csv";
    if (path.size() < csv.size()) {
        return {};
    }
    const std::string_view tail = path.substr(path.size() - csv.size());
    for (std::size_t i = 0; i < csv.size(); ++i) {
        const char c = tail[i];
        const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        if (lower != csv[i]) {
            return {};
        }
    }
    return tail;
}

} // namespace

LocalStamp localStampOf(std::int64_t wallMicros, LocalTimeOf localTime) {
    // Floored, so -1 µs lies in second -1, not in second 0.
    const std::int64_t seconds = floorDivide(wallMicros, 1'000'000);
    std::tm local{};
    int offset = 0;
    if (localTime == nullptr || !localTime(seconds, local, offset)) {
        // The fallback leaves utcOffsetSeconds at 0, so its time text ends in "+00:00".
        return utcStampOf(seconds);
    }
    LocalStamp stamp;
    stamp.year = local.tm_year + 1900;
    stamp.month = local.tm_mon + 1;
    stamp.day = local.tm_mday;
    stamp.hour = local.tm_hour;
    stamp.minute = local.tm_min;
    stamp.second = local.tm_sec;
    stamp.utcOffsetSeconds = offset;
    return stamp;
}

IsoTimeText isoTimeText(const LocalStamp& stamp) {
    IsoTimeText text{};
    const int offset = stamp.utcOffsetSeconds;
    // The sign is printed apart from the magnitude so that an offset of under an hour west of UTC
    // still shows '-': -12600 s gives 210 minutes, printed "-03:30".
    const int offsetMinutes = (offset < 0 ? -offset : offset) / 60;
    std::snprintf(text.data(), text.size(), "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", stamp.year,
                  stamp.month, stamp.day, stamp.hour, stamp.minute, stamp.second,
                  offset < 0 ? '-' : '+', offsetMinutes / 60, offsetMinutes % 60);
    return text;
}

std::string_view linkEventName(LinkEvent event) {
    const auto index = static_cast<std::size_t>(event);
    return index < linkEventNames.size() ? linkEventNames[index] : std::string_view{"?"};
}

void appendEventLine(std::string& line, const LocalStamp& stamp, LinkEvent event,
                     std::string_view detail) {
    line.append(isoTimeText(stamp).data()).append(";").append(linkEventName(event)).append(";");
    // Quoting is decided on the detail as given; control characters, which become spaces below,
    // never call for it.
    const bool quoted = detail.find_first_of(";\"") != std::string_view::npos;
    if (quoted) {
        line += '"';
    }
    for (const char c : detail) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) {
            line += ' ';
        } else {
            if (c == '"') {
                line += '"';
            }
            line += c;
        }
    }
    if (quoted) {
        line += '"';
    }
}

std::string eventsFileOf(std::string_view logPath) {
    const std::string_view suffix = csvSuffixOf(logPath);
    // An ending in another case is kept: "X.CSV" gives "X.events.CSV".
    std::string file(logPath.substr(0, logPath.size() - suffix.size()));
    return file.append(".events").append(suffix.empty() ? std::string_view{".csv"} : suffix);
}

void putDayFileName(std::string& file, std::string_view logPath, const LocalStamp& day) {
    const std::string_view suffix = csvSuffixOf(logPath);
    char date[24];
    const int length =
        std::snprintf(date, sizeof date, "-%04d-%02d-%02d", day.year, day.month, day.day);
    file.assign(logPath.substr(0, logPath.size() - suffix.size()))
        .append(date, static_cast<std::size_t>(length > 0 ? length : 0))
        .append(suffix.empty() ? std::string_view{".csv"} : suffix);
}

std::vector<std::string> eventLines(const EventRing& ring, LocalTimeOf localTime,
                                    std::uint64_t firstNumber) {
    std::vector<std::string> lines;
    lines.reserve(ring.size());
    for (std::size_t i = 0; i < ring.size(); ++i) {
        // Events numbered below firstNumber are skipped; with the default 0 every stored event is
        // listed.
        if (ring.numberOf(i) < firstNumber) {
            continue;
        }
        const RecordedEvent& e = ring[i];
        std::string line;
        // The detail is passed by its data pointer, so it ends at its first NUL byte.
        appendEventLine(line, localStampOf(e.wallMicros, localTime), e.event, e.detail.data());
        lines.push_back(std::move(line));
    }
    return lines;
}

} // namespace quarn::polling
