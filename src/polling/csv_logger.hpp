#pragma once
// The CSV log of the live values: a header, then one line per logging interval with the texts
// the read-outs of the logged quantities show (value and unit fields, each followed by ';').
// A plain object driven by the polling pass; the file is written through a line writer handed
// in, so that the program's UTF-8 file names reach the platform as they should.

#include <cstdint>
#include <string>
#include <string_view>

#include "polling/live_values.hpp"
#include "polling/write_result.hpp"
#include "protocol/due.hpp"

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
    Started,          // the header is written; the first line is due at once
    HeaderNotWritten, // the file could not be written: not logging
};

class CsvLogger {
public:
    // None: no file is written, and start() fails.
    explicit CsvLogger(LineWriter writeLine) : write(writeLine) {}

    // Starts logging into `path` every `intervalMicros` (monotonic µs).
    CsvStart start(const std::string& path, std::int64_t intervalMicros);
    void stop();
    bool logging() const { return lastLineMicros != 0; }

    // From the polling pass at `nowMicros` (monotonic µs): writes one line from `values` when it
    // is due. A line that cannot be written is lost, counted in linesNotWritten until a line is
    // written again, and logging goes on.
    void pass(std::int64_t nowMicros, const LiveValues& values);
    // The first moment at which pass writes a line; never while not logging.
    std::int64_t nextDue() const;

    // The logging interval in µs; never while not logging.
    std::int64_t intervalMicros() const { return interval; }
    // The monotonic µs of the last line written or lost; 0 while not logging, 1 before the first.
    std::int64_t lastLineAt() const { return lastLineMicros; }
    std::uint64_t linesNotWritten() const { return notWritten; }
    // Why the header or the last line lost was not written.
    WriteResult lastFailure() const { return failure; }
    const std::string& path() const { return file; }

private:
    LineWriter write;
    std::string file;
    std::string line; // reused: room for the longest line from start()
    std::int64_t interval = protocol::neverDue;
    std::int64_t lastLineMicros = 0;
    std::uint64_t notWritten = 0;
    WriteResult failure;
};

} // namespace quarn::polling
