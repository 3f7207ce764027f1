/*
 * Builds the semicolon-separated data lines of the CSV log and drives a logger that writes them
 * through the injected line writer. start() picks the file (a per-day name or the chosen path),
 * writes its header and arms the interval. pass() writes at most one line per interval and moves
 * to a new day file when the local day number grows; stop() disarms the logger. lastLineMicros
 * doubles as the logging flag: 0 means stopped, 1 means the first line is due at once. Start, stop
 * and day-change events go to a separate events file, whose header is written on the first event.
 */
#include "csv_logger.hpp"

#include <array>

namespace quarn::polling {

void appendCsvDataLine(std::string& line, const LoggedField* fields, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        // Each field gives two cells, text then unit, each ended by ';', so {"12.5","V"},{"",""}
        // appends "12.5;V;;;".
        line.append(fields[i].text).append(";").append(fields[i].unit).append(";");
    }
}

// Allocates a new string on each call, unlike appendCsvDataLine into a reused buffer.
std::string csvDataLine(const LoggedField* fields, std::size_t count) {
    std::string line;
    appendCsvDataLine(line, fields, count);
    return line;
}

CsvStart CsvLogger::start(const CsvLogStart& how) {
    chosen = how.path;
    localTime = how.localTime;
    filesPerDay = how.filesPerDay;
    const LocalStamp today = localStampOf(how.wallMicros, localTime);
    file.reserve(chosen.size() + dayFileExtra); // every day file's name fits
    if (filesPerDay) {
        putDayFileName(file, chosen, today);
    } else {
        file = chosen;
    }
    // Recorded even without day files; pass compares it only when filesPerDay is set.
    fileDay = today.dayNumber();
    // The interval and lastLineMicros are left as they were, so a stopped logger stays stopped.
    if (write == nullptr) {
        failure = WriteResult{unknownWriteError};
        return CsvStart::HeaderNotWritten;
    }
    // append is false, so the header empties an existing file or creates a new one.
    failure = write(file, false, csvLogHeader);
    if (!failure.ok()) {
        return CsvStart::HeaderNotWritten;
    }
    // Room for the longest line: every field as long as a read-out text, so no pass allocates.
    line.reserve(csvColumnCount * (2 * ReadoutText::capacity + 2));
    eventLine.reserve(256);
    interval = how.intervalMicros;
    lastLineMicros = 1; // the first line is due at once
    notWritten = 0;
    headerDue = false;
    eventsFile = eventsFileOf(chosen);
    eventsHeaderDue = true;
    eventsLost = 0;
    // Must come after lastLineMicros is set, because event() drops everything while logging() is
    // false.
    event(LinkEvent::LoggingStarted, file, how.wallMicros);
    return CsvStart::Started;
}

void CsvLogger::stop(std::int64_t wallMicros, std::string_view why) {
    if (!logging()) {
        return;
    }
    // Logged before lastLineMicros is cleared, for the same reason event() needs logging() to be
    // true.
    event(LinkEvent::LoggingStopped, why, wallMicros);
    lastLineMicros = 0;
    interval = protocol::neverDue;
    notWritten = 0;
}

void CsvLogger::event(LinkEvent what, std::string_view detail, std::int64_t wallMicros) {
    if (!logging()) {
        return;
    }
    if (eventsHeaderDue) {
        // On failure eventsHeaderDue stays true, so the next event tries the header again.
        if (!write(eventsFile, false, eventsHeader).ok()) {
            ++eventsLost;
            return;
        }
        eventsHeaderDue = false;
    }
    eventLine.clear();
    appendEventLine(eventLine, localStampOf(wallMicros, localTime), what, detail);
    if (!write(eventsFile, true, eventLine).ok()) {
        ++eventsLost;
    }
}

void CsvLogger::startDayFile(const LocalStamp& today, std::int64_t wallMicros) {
    putDayFileName(file, chosen, today);
    fileDay = today.dayNumber();
    headerDue = true;
    event(LinkEvent::NewDayFile, file, wallMicros);
}

std::int64_t CsvLogger::nextDue() const {
    return logging() && interval != protocol::neverDue
               ? protocol::momentAfter(protocol::addSaturating(lastLineMicros, interval))
               : protocol::neverDue;
}

void CsvLogger::pass(std::int64_t nowMicros, std::int64_t wallMicros, const LiveValues& values) {
    // The test is strict: with interval 1000 and the last line at 5000, a pass at 6000 writes
    // nothing and one at 6001 writes, matching nextDue's momentAfter.
    if (!logging() || interval == protocol::neverDue || nowMicros - lastLineMicros <= interval) {
        return;
    }
    // Set before writing, so a failed line still uses up its slot and is not retried on every
    // pass.
    lastLineMicros = nowMicros;
    if (filesPerDay) {
        if (const LocalStamp today = localStampOf(wallMicros, localTime);
            today.dayNumber() > fileDay) {
            startDayFile(today, wallMicros);
        }
    }
    if (headerDue) {
        // A failed header leaves headerDue set, so it is tried again at the next interval.
        if (const WriteResult header = write(file, false, csvLogHeader); !header.ok()) {
            ++notWritten; // the line goes nowhere without its header
            failure = header;
            return;
        }
        headerDue = false;
    }
    std::array<LoggedField, csvColumnCount> fields{};
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const ReadoutText& shown = values.columnText(static_cast<CsvColumn>(i));
        // A read-out that shows nothing gives two empty fields, whatever its unit.
        const char* unit = shown.isBlank() || shown.unit == nullptr ? "" : shown.unit;
        fields[i] = {shown.view(), unit};
    }
    line.clear();
    appendCsvDataLine(line, fields.data(), fields.size());
    if (const WriteResult written = write(file, true, line); written.ok()) {
        notWritten = 0;
    } else {
        ++notWritten;
        failure = written;
    }
}

} // namespace quarn::polling
