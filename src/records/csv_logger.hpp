#pragma once
// The CSV log of the live values: a header, then one line per logging interval with the texts
// the read-outs of the logged quantities show (value and unit fields, each followed by ';').
// A plain object driven by the polling pass; the file is written through a line writer handed
// in, so that the program's UTF-8 file names reach the platform as they should.
//
// Beside the log, the events file (polling/event_log.hpp) says when logging started and stopped,
// when a new day file began, and what the session reports of the link (lost, reconnecting, the
// unit identified): the log's own lines keep their format and carry no time of their own. With a
// file per day, a line goes into the file of the local date of the wall clock when it is
// written: the first line after local midnight starts the next day's file, with its header.

#include <cstdint>
#include <string>
#include <string_view>

#include "polling/link_events.hpp"
#include "polling/live_values.hpp"
#include "polling/write_result.hpp"
#include "protocol/due.hpp"
#include "records/event_log.hpp"

namespace quarn::polling {

// One read-out as it stands: its value text and its unit text (either may be empty).
struct LoggedField {
    std::string_view text;
    std::string_view unit;
};
// Appends the data line: every field's text and unit, each followed by ';'.
void appendCsvDataLine(std::string& line, const LoggedField* fields, std::size_t count);
// The data line on its own (fourteen fields for seven).
std::string csvDataLine(const LoggedField* fields, std::size_t count);

// Writes `text` and a line feed to the file at `path`: appended, or into an emptied or new file.
// Written only when the whole line was; a failed write leaves no partial line and says why.
using LineWriter = WriteResult (*)(const std::string& path, bool append, std::string_view text);

enum class CsvStart : std::uint8_t {
    Started,          // the header is written (or found); the first line is due at once
    HeaderNotWritten, // the file could not be written: not logging
    HeaderDiffers,    // appending: the file begins with another header; nothing written
};

// What start() and a new day file do with a file that already holds lines.
enum class ExistingFile : std::uint8_t {
    Replace, // emptied, the header first (the window: its save dialog asked before)
    Append,  // the lines go below the same header; never emptied
};

// Reads the first line of the file at `path` into `line`, without its line end; false when
// there is no such file or it holds nothing.
using FirstLineReader = bool (*)(const std::string& path, std::string& line);

// How a log is started.
struct CsvLogStart {
    std::string path;                                 // the file the user chose
    std::int64_t intervalMicros = protocol::neverDue; // between lines, monotonic µs
    std::int64_t wallMicros = 0;                      // the wall clock now, µs since the epoch
    bool filesPerDay = false;                         // a file per local date, "<name>-<date>.csv"
    LocalTimeOf localTime = nullptr;                  // the PC's time zone; none: UTC
    // A first column "PC Time": the PC's local time of each line, ISO 8601 with its offset.
    bool pcTime = false;
    ExistingFile existing = ExistingFile::Replace;
    FirstLineReader firstLine = nullptr; // needed for Append: none appends to no file
};

// Appending to a file: it holds nothing (a header is due), begins with the header expected, or
// with another line.
enum class FirstLineFound : std::uint8_t { Nothing, Same, Other };
// The first line of `path` read with `reader` into `line` (reused) and held against `expected`;
// Nothing without a reader.
FirstLineFound firstLineFound(FirstLineReader reader, const std::string& path,
                              std::string_view expected, std::string& line);

// The log's header: with the PC time column "PC Time;" before the device's columns.
std::string csvHeaderOf(bool pcTime);

class CsvLogger {
public:
    // None: no file is written, and start() fails.
    explicit CsvLogger(LineWriter writeLine) : write(writeLine) {}

    // Starts logging: writes the log's header (into the day file with files per day), empties the
    // events file and records LoggingStarted. Not logging when the header is not written.
    // Appending, a file that begins with the same header keeps its lines and gets no second
    // header (a missing or empty one gets its header); one that begins with another header,
    // the events file included, is not written at all (HeaderDiffers, its name in path() or
    // eventsPath()).
    CsvStart start(const CsvLogStart& how);
    // Ends logging, recording LoggingStopped with `why` at `wallMicros`; nothing when not logging.
    void stop(std::int64_t wallMicros, std::string_view why);
    bool logging() const { return lastLineMicros != 0; }

    // From the polling pass at `nowMicros` (monotonic µs) and `wallMicros` (wall clock): writes one
    // line from `values` when it is due, first starting the day file when the local date has moved
    // on (never back: a clock set back stays in the newer day's file). A line that cannot be
    // written is lost, counted in linesNotWritten until a line is written again, and logging goes
    // on; a day file whose header was not written is tried again with the next line.
    void pass(std::int64_t nowMicros, std::int64_t wallMicros, const LiveValues& values);
    // Writes the line of `event` with `detail` into the events file at `wallMicros` (µs since the
    // epoch) while logging; nothing otherwise. A line not written is counted in
    // eventsNotWritten.
    void event(LinkEvent event, std::string_view detail, std::int64_t wallMicros);
    // The first moment at which pass writes a line; never while not logging.
    std::int64_t nextDue() const;

    // The logging interval in µs; never while not logging.
    std::int64_t intervalMicros() const { return interval; }
    // The monotonic µs of the last line written or lost; 0 while not logging, 1 before the first.
    std::int64_t lastLineAt() const { return lastLineMicros; }
    std::uint64_t linesNotWritten() const { return notWritten; }
    // Why the header or the last line lost was not written.
    WriteResult lastFailure() const { return failure; }
    // Why the last events line lost was not written.
    WriteResult lastEventsFailure() const { return eventsFailure; }
    // The file start() refused as it begins with another header (HeaderDiffers).
    const std::string& differingFile() const { return differing; }
    // The file the lines go into now (with files per day, today's).
    const std::string& path() const { return file; }
    const std::string& eventsPath() const { return eventsFile; }
    std::uint64_t eventsNotWritten() const { return eventsLost; }

private:
    LineWriter write;
    LocalTimeOf localTime = nullptr;
    std::string chosen;     // the name the user chose
    std::string file;       // the file written now: room for a day file's name from start()
    std::string eventsFile; // the chosen name's events file
    std::string line;       // reused: room for the longest line from start()
    std::string header;     // the log's header (with or without the PC time column)
    std::string firstLine;  // reused: a file's first line, read when appending
    std::string differing;  // the file refused for its header
    bool pcTime = false;
    ExistingFile existing = ExistingFile::Replace;
    FirstLineReader readFirstLine = nullptr;
    std::string eventLine; // reused: grows to the longest event line once
    bool filesPerDay = false;
    bool headerDue = false;       // the day file's header is still to be written
    bool eventsHeaderDue = false; // the events file's header is still to be written
    std::int64_t fileDay = 0;     // the local date of the day file (LocalStamp::dayNumber)
    std::uint64_t eventsLost = 0;
    bool dayFileRefused = false; // appending: the day file begins with another header
    WriteResult eventsFailure;
    void startDayFile(const LocalStamp& today, std::int64_t wallMicros);
    FirstLineFound firstLineOf(const std::string& path, std::string_view expected) {
        return firstLineFound(readFirstLine, path, expected, firstLine);
    }
    std::int64_t interval = protocol::neverDue;
    std::int64_t lastLineMicros = 0;
    std::uint64_t notWritten = 0;
    WriteResult failure;
};

} // namespace quarn::polling
