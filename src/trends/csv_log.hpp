#pragma once
// Reads a CSV file written by Ondrix back into trend histories. Two kinds are known:
//  - the Values tab's log: the header names the seven columns, every data line holds seven
//    value;unit pairs separated by ';'. The first column is the device's operating time
//    ("05h:03m:09s"), which becomes the time axis; where it runs backwards the device was reset:
//    a gap, and a new stretch of the axis that continues after the last line. A log with the
//    PC time column ("PC Time;" first) has the PC's clock as its axis instead;
//  - the trend window's "Save data" file: "Time;Name [unit];..." and one line per moment, the
//    time as local clock time to the millisecond ("2026-12-14 11:45:03.250") or as an operating
//    time, a field blank where that quantity has no point and "----" where its value was lost.
// A file that is neither is refused with a message that names the file and the line. A last
// line cut short (the program stopped while writing it) is left out and said so in `note`.
//
// The reading goes in steps (CsvLogReader), so that a large log never holds the window: the
// first steps count the lines (to size each history once), the next ones parse them. Only one
// chunk of the file is held at a time.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "inverter/quantities.hpp"
#include "trends/trends.hpp"

namespace quarn::polling {

// Value columns, the time included; their names and the header line (csvLogHeader) come from
// the quantities table.
inline constexpr std::size_t csvLogColumns = csvColumnCount;

// Which of Ondrix's files was read.
enum class CsvKind : std::uint8_t { Log, SavedData };

struct CsvLogResult {
    bool ok = false;
    std::string message; // what is wrong, naming the file and the line; empty when ok
    std::string note;    // what the reader left out or found (a cut last line), or empty
    CsvKind kind = CsvKind::Log;
    Trends trends;         // the value columns, times as operating time or wall clock in ms
    std::size_t lines = 0; // data lines read
    bool lastLineCut = false;
};

// The lines of one file, in steps. Owns no file: the caller opens it (so that the platform
// decides how a name becomes a file) and keeps it open until done() or the reader goes.
class CsvLogReader {
public:
    // `name` is only used in the messages; `file` is read from its start, `chunkBytes` at a time.
    CsvLogReader(std::string name, std::FILE* file, std::size_t chunkBytes = std::size_t{1} << 20);
    ~CsvLogReader();
    CsvLogReader(const CsvLogReader&) = delete;
    CsvLogReader& operator=(const CsvLogReader&) = delete;

    // Reads up to `bytes` more of the file (both passes count). True once the result is final.
    bool step(std::size_t bytes);
    bool done() const { return finished; }
    // Share of the work done, 0..1.
    double progress() const;
    // The outcome, once done(); moved out by the caller.
    CsvLogResult result;

    struct Parser; // the line parser, shared with parseCsvLog

private:
    std::string name;
    std::FILE* file;
    std::uint64_t size = 0; // bytes of the file
    std::uint64_t at = 0;   // bytes read in this pass
    bool counting = true;   // first pass: counting lines
    bool finished = false;
    std::size_t lineCount = 0;
    std::vector<char> chunk;
    std::string carry; // the start of a line whose end is in the next chunk
    std::unique_ptr<Parser> parser;
    void finish(CsvLogResult outcome);
};

// Parses the contents of a whole file held in memory; `name` is only used in the message.
CsvLogResult parseCsvLog(std::string_view name, std::string_view contents);
// Reads and parses the file at `path` in one go (a name the C library can open).
CsvLogResult readCsvLog(const std::string& path);

// The operating-time text of the log's first column ("123h:04m:05s") in seconds.
bool parseOperatingTime(std::string_view text, std::int64_t& seconds);
// A saved-data time: local clock time "2026-12-14 11:45:03.250" (the milliseconds may be left
// out) to ms since the Unix epoch.
bool parseClockTime(std::string_view text, std::int64_t& ms);
// The PC time column's text "2026-12-14T03:15:07+01:00" to ms since the Unix epoch.
bool parsePcTime(std::string_view text, std::int64_t& ms);

} // namespace quarn::polling
