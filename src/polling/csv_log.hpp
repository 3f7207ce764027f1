#pragma once
// Reads a CSV log written by the Values tab's logging back into trend histories: the header
// names the seven columns, every data line holds seven value;unit pairs separated by ';'. The
// first column is the device's operating time ("05h:03m:09s"), which becomes the time axis.
// A file that is not such a log is refused with a message that names the file and the line.

#include <cstdint>
#include <string>
#include <string_view>

#include "polling/quantities.hpp"
#include "polling/trends.hpp"

namespace quarn::polling {

// Value columns, the time included; their names and the header line (csvLogHeader) come from
// the quantities table.
inline constexpr std::size_t csvLogColumns = csvColumnCount;
// A week at one line a second is about 40 MB; anything above this is not a log of ours.
inline constexpr std::size_t csvLogLargest = 64u * 1024u * 1024u;

struct CsvLogResult {
    bool ok = false;
    std::string message;   // what is wrong, naming the file and the line; empty when ok
    Trends trends;         // the six value columns, times as operating time in ms
    std::size_t lines = 0; // data lines read
};

// Parses the contents of a log file; `name` is only used in the message.
CsvLogResult parseCsvLog(std::string_view name, std::string_view contents);
// Reads and parses the file at `path`.
CsvLogResult readCsvLog(const std::string& path);

// The operating-time text of the log's first column ("123h:04m:05s") in seconds.
bool parseOperatingTime(std::string_view text, std::int64_t& seconds);

} // namespace quarn::polling
