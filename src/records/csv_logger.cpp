/*
 * Keeps the CSV log and its events file through the LineWriter handed to the constructor. start()
 * fixes the settings, the file name and the header, checks existing files when appending, and
 * makes logging() true by giving lastLineMicros a nonzero value. After that, pass() writes at most
 * one data line per call once more than the interval has gone by, moving to a new day file when
 * the local date advances. event() adds lines to the events file, writing that file's header first
 * when it is due. stop() sets lastLineMicros back to 0 and the interval to neverDue.
 */
#include "csv_logger.hpp"

#include <array>
#include <cerrno>

namespace quarn::polling {

// A field with text "12.5" and unit "V" appends "12.5;V;". An empty text or unit still gives its
// ';', so the column count stays fixed.
void appendCsvDataLine(std::string& line, const LoggedField* fields, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        line.append(fields[i].text).append(";").append(fields[i].unit).append(";");
    }
}

std::string csvDataLine(const LoggedField* fields, std::size_t count) {
    std::string line;
    appendCsvDataLine(line, fields, count);
    return line;
}

// With pcTime the header is "PC Time;" followed by csvLogHeader; without it, csvLogHeader alone.
std::string csvHeaderOf(bool pcTime) {
    return (pcTime ? std::string("PC Time;") : std::string()).append(csvLogHeader);
}

FirstLineFound firstLineFound(FirstLineReader reader, const std::string& path,
                              std::string_view expected, std::string& line) {
    // Cleared first, so a missing reader or a failed read leaves `line` empty and gives Nothing.
    line.clear();
    if (reader == nullptr || !reader(path, line)) {
        return FirstLineFound::Nothing;
    }
    return line == expected ? FirstLineFound::Same : FirstLineFound::Other;
}

CsvStart CsvLogger::start(const CsvLogStart& how) {
    chosen = how.path;
    localTime = how.localTime;
    filesPerDay = how.filesPerDay;
    pcTime = how.pcTime;
    existing = how.existing;
    readFirstLine = how.firstLine;
    header = csvHeaderOf(pcTime);
    firstLine.reserve(256);
    const LocalStamp today = localStampOf(how.wallMicros, localTime);
    file.reserve(chosen.size() + dayFileExtra); // every day file's name fits
    if (filesPerDay) {
        putDayFileName(file, chosen, today);
    } else {
        file = chosen;
    }
    // fileDay is set even when start() then fails for lack of a writer.
    fileDay = today.dayNumber();
    if (write == nullptr) {
        failure = WriteResult{unknownWriteError};
        return CsvStart::HeaderNotWritten;
    }
    eventsFile = eventsFileOf(chosen);
    differing.clear();
    const bool append = existing == ExistingFile::Append;
    // Only appending reads first lines. With Replace both results are Nothing, so both headers are
    // written with append false, which empties both files.
    const FirstLineFound log = append ? firstLineOf(file, header) : FirstLineFound::Nothing;
    const FirstLineFound events =
        append ? firstLineOf(eventsFile, eventsHeader) : FirstLineFound::Nothing;
    if (log == FirstLineFound::Other || events == FirstLineFound::Other) {
        // When both files differ, the log file is the one named.
        differing = log == FirstLineFound::Other ? file : eventsFile;
        return CsvStart::HeaderDiffers;
    }
    failure = {};
    if (log == FirstLineFound::Nothing) {
        failure = write(file, append, header);
        if (!failure.ok()) {
            return CsvStart::HeaderNotWritten;
        }
    }
    // Room for the longest line: every field as long as a read-out text, and the PC's time, so
    // no pass allocates.
    line.reserve(csvColumnCount * (2 * ReadoutText::capacity + 2) + sizeof(IsoTimeText) + 1);
    eventLine.reserve(256);
    interval = how.intervalMicros;
    // Any nonzero value makes logging() true. Value 1 also serves as the time of the last line
    // until the first real one.
    lastLineMicros = 1; // the first line is due at once
    notWritten = 0;
    headerDue = false;
    dayFileRefused = false;
    // The events header is written by the event() call just below, before the LoggingStarted line.
    eventsHeaderDue = events == FirstLineFound::Nothing;
    eventsLost = 0;
    eventsFailure = {};
    event(LinkEvent::LoggingStarted, file, how.wallMicros);
    return CsvStart::Started;
}

void CsvLogger::stop(std::int64_t wallMicros, std::string_view why) {
    if (!logging()) {
        return;
    }
    event(LinkEvent::LoggingStopped, why, wallMicros);
    // lastLineMicros of 0 is what ends logging(), so pass() and event() do nothing from here on.
    lastLineMicros = 0;
    interval = protocol::neverDue;
    notWritten = 0;
}

void CsvLogger::event(LinkEvent what, std::string_view detail, std::int64_t wallMicros) {
    if (!logging()) {
        return;
    }
    if (eventsHeaderDue) {
        eventsFailure = write(eventsFile, existing == ExistingFile::Append, eventsHeader);
        if (!eventsFailure.ok()) {
            // eventsHeaderDue stays true, so the header is tried again on the next event.
            ++eventsLost;
            return;
        }
        eventsHeaderDue = false;
    }
    eventLine.clear();
    appendEventLine(eventLine, localStampOf(wallMicros, localTime), what, detail);
    if (const WriteResult written = write(eventsFile, true, eventLine); !written.ok()) {
        ++eventsLost;
        eventsFailure = written;
    }
}

void CsvLogger::startDayFile(const LocalStamp& today, std::int64_t wallMicros) {
    putDayFileName(file, chosen, today);
    fileDay = today.dayNumber();
    headerDue = true;
    dayFileRefused = false;
    if (existing == ExistingFile::Append) {
        const FirstLineFound found = firstLineOf(file, header);
        // With Replace, headerDue stays true and the header is written with append false, which
        // empties an existing file of that name.
        headerDue = found == FirstLineFound::Nothing;
        dayFileRefused = found == FirstLineFound::Other;
    }
    event(LinkEvent::NewDayFile, file, wallMicros);
}

std::int64_t CsvLogger::nextDue() const {
    return logging() && interval != protocol::neverDue
               ? protocol::momentAfter(protocol::addSaturating(lastLineMicros, interval))
               : protocol::neverDue;
}

void CsvLogger::pass(std::int64_t nowMicros, std::int64_t wallMicros, const LiveValues& values) {
    // Needs strictly more than `interval` since the last line. For example, with interval 1000000
    // and the last line at 5000000, the earliest passing call is at 5000001.
    if (!logging() || interval == protocol::neverDue || nowMicros - lastLineMicros <= interval) {
        return;
    }
    // Set before any write, so a lost line also waits a full interval before the next try.
    lastLineMicros = nowMicros;
    if (filesPerDay) {
        if (const LocalStamp today = localStampOf(wallMicros, localTime);
            today.dayNumber() > fileDay) {
            startDayFile(today, wallMicros);
        }
    }
    // Stays set until the next day file, so every line of this day is lost.
    if (dayFileRefused) {
        ++notWritten; // the day file holds another log: its lines are not mixed in
        failure = WriteResult{EEXIST};
        return;
    }
    // On failure headerDue stays true, so the header is tried again with the next due line.
    if (headerDue) {
        if (const WriteResult written = write(file, existing == ExistingFile::Append, header);
            !written.ok()) {
            ++notWritten; // the line goes nowhere without its header
            failure = written;
            return;
        }
        headerDue = false;
    }
    std::array<LoggedField, csvColumnCount> fields{};
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const ReadoutText& shown = values.columnText(static_cast<CsvColumn>(i));
        // A read-out that shows nothing gives two empty fields, whatever its unit.
        const char* unit = shown.isBlank() || shown.unit == nullptr ? "" : shown.unit;
        // The fields only view the read-out texts, so the line is built before `values` can
        // change.
        fields[i] = {shown.view(), unit};
    }
    line.clear();
    if (pcTime) {
        line.append(isoTimeText(localStampOf(wallMicros, localTime)).data()).append(";");
    }
    appendCsvDataLine(line, fields.data(), fields.size());
    if (const WriteResult written = write(file, true, line); written.ok()) {
        notWritten = 0;
    } else {
        ++notWritten;
        failure = written;
    }
}

} // namespace quarn::polling
