/*
 * Turns the program's CSV logs, and the data saved by the trend window, into trend histories. Text
 * arrives either whole through parseCsvLog or in chunks through CsvLogReader. The reader's first
 * pass counts lines and rejects NUL bytes, and its second pass hands each line to a Parser. The
 * Parser reads the header to learn the kind of file and its columns, then checks each data line
 * fully before appending values or gaps, and shifts operating times so that they keep rising
 * across counter resets. finish() gives a result that holds either the histories or a message
 * alone.
 */
#include "csv_log.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <ctime>

namespace quarn::polling {

namespace {

// The caption of a column in file order: its name in the header.
constexpr const char* columnName(std::size_t column) {
    // Error messages and the log's histories name a column by this caption.
    return quantityOf(quantity::csvColumns[column]).caption;
}

// A line number of 0 leaves out the line part; callers use it for faults of the whole file.
CsvLogResult refuse(std::string_view name, std::size_t line, const std::string& what) {
    CsvLogResult result;
    result.message = std::string(name);
    if (line != 0) {
        result.message += ", line " + std::to_string(line);
    }
    result.message += ": " + what;
    return result;
}

// The next line without its end (LF or CR LF); `complete` is false for a last line without one.
std::string_view nextLine(std::string_view& rest, bool& complete) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    // With no LF left, the rest is the last line and `rest` becomes empty, which ends the caller's
    // loop.
    complete = end != std::string_view::npos;
    rest = complete ? rest.substr(end + 1) : std::string_view{};
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    return line;
}

} // namespace

// Reads three digit runs, each ended by its mark and joined by ':'. Example: "05h:03m:09s" gives
// 5*3600 + 3*60 + 9 = 18189 seconds. Minutes and seconds must stay at 59 or below. A missing part,
// or any text after the 's', fails.
bool parseOperatingTime(std::string_view text, std::int64_t& seconds) {
    // hours 'h' ':' minutes 'm' ':' seconds 's'
    std::int64_t parts[3] = {0, 0, 0};
    const char marks[3] = {'h', 'm', 's'};
    std::size_t at = 0;
    for (int part = 0; part < 3; ++part) {
        if (part != 0) {
            if (at >= text.size() || text[at] != ':') {
                return false;
            }
            ++at;
        }
        const std::size_t start = at;
        // The nine-digit cap ends a run early, so a tenth digit is met where the mark should be
        // and the text is refused.
        while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - start < 9) {
            parts[part] = parts[part] * 10 + (text[at] - '0');
            ++at;
        }
        if (at == start || at >= text.size() || text[at] != marks[part]) {
            return false;
        }
        ++at;
    }
    if (at != text.size() || parts[1] > 59 || parts[2] > 59) {
        return false;
    }
    seconds = parts[0] * 3600 + parts[1] * 60 + parts[2];
    return true;
}

namespace {
// The number written by the `length` digits of `text` from `from` (checked to be digits).
int digitsValue(std::string_view text, std::size_t from, std::size_t length) {
    int value = 0;
    for (std::size_t i = from; i < from + length; ++i) {
        value = value * 10 + (text[i] - '0');
    }
    return value;
}
} // namespace

// The text is read as local time, so the same text gives different milliseconds in different time
// zones. The optional part must be '.' followed by exactly three digits of milliseconds.
bool parseClockTime(std::string_view text, std::int64_t& ms) {
    // YYYY-MM-DD HH:MM:SS, then optionally .mmm
    constexpr std::string_view shape = "dddd-dd-dd dd:dd:dd";
    if (text.size() != shape.size() && text.size() != shape.size() + 4) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        // 'd' in the shape stands for any digit and every other character must match as written.
        // The four characters past the shape must be '.' and three digits.
        const char want = i < shape.size() ? shape[i] : (i == shape.size() ? '.' : 'd');
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (want == 'd' ? !digit : text[i] != want) {
            return false;
        }
    }
    const auto number = [text](std::size_t from, std::size_t length) {
        return digitsValue(text, from, length);
    };
    std::tm local{};
    local.tm_year = number(0, 4) - 1900;
    local.tm_mon = number(5, 2) - 1;
    local.tm_mday = number(8, 2);
    local.tm_hour = number(11, 2);
    local.tm_min = number(14, 2);
    local.tm_sec = number(17, 2);
    local.tm_isdst = -1; // the zone's own rule for that day
    // A second of 60 is let through. A day past the month's end is only held to 31 here and is
    // normalized by mktime.
    if (local.tm_mon > 11 || local.tm_mday == 0 || local.tm_mday > 31 || local.tm_hour > 23 ||
        local.tm_min > 59 || local.tm_sec > 60) {
        return false;
    }
    const std::time_t seconds = std::mktime(&local);
    // mktime returns -1 when the time cannot be represented.
    if (seconds == static_cast<std::time_t>(-1)) {
        return false;
    }
    ms = static_cast<std::int64_t>(seconds) * 1000 +
         (text.size() > shape.size() ? number(shape.size() + 1, 3) : 0);
    return true;
}

// Converts to UTC milliseconds without using the local zone: days since the epoch from the civil
// date, then the time of day with the written offset taken off. Example: "T03:15:07+01:00" gives
// 3*60 + 15 - 60 = 135 minutes, which is 02:15:07 UTC on that day.
bool parsePcTime(std::string_view text, std::int64_t& ms) {
    // YYYY-MM-DDTHH:MM:SS+HH:MM (or -HH:MM)
    constexpr std::string_view shape = "dddd-dd-ddTdd:dd:dd+dd:dd";
    if (text.size() != shape.size()) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        // The sign position takes '+' or '-'. Index 19 is read again below to choose the sign.
        const bool ok = shape[i] == 'd'   ? digit
                        : shape[i] == '+' ? text[i] == '+' || text[i] == '-'
                                          : text[i] == shape[i];
        if (!ok) {
            return false;
        }
    }
    const auto number = [text](std::size_t from, std::size_t length) {
        return digitsValue(text, from, length);
    };
    const std::chrono::year_month_day date{std::chrono::year{number(0, 4)},
                                           std::chrono::month{static_cast<unsigned>(number(5, 2))},
                                           std::chrono::day{static_cast<unsigned>(number(8, 2))}};
    const int hour = number(11, 2);
    const int minute = number(14, 2);
    const int second = number(17, 2);
    const int offset = (number(20, 2) * 60 + number(23, 2)) * (text[19] == '-' ? -1 : 1);
    // date.ok() rejects a day that the month does not have. The offset's minutes must stay below
    // 60, while its hours are limited only by their two digits.
    if (!date.ok() || hour > 23 || minute > 59 || second > 60 || number(23, 2) > 59) {
        return false;
    }
    const std::int64_t days = std::chrono::sys_days{date}.time_since_epoch().count();
    ms = ((days * 24 + hour) * 60 + minute - offset) * 60'000 + std::int64_t{second} * 1000;
    return true;
}

// Turns the lines of one file, header first, into histories.
struct CsvLogReader::Parser {
    std::string name;
    std::size_t lineCapacity; // data lines in the file, for sizing the histories
    CsvLogResult result;
    std::size_t lineNumber = 0;
    bool headerRead = false;
    bool failed = false;
    std::size_t columns = 0;    // value columns, the time not counted
    bool timeKnown = false;     // a saved-data file: whether its times are clock or operating time
    std::int64_t offset = 0;    // ms added so that a reset operating time keeps going forward
    // With -1 before any line, the first PC-time line is held only to 0 and up.
    std::int64_t lastTime = -1; // ms of the previous line, as placed
    bool timeLost = false;      // lines without a time since the last one with it
    bool pcTime = false;        // a log with the PC time column: the axis is the PC's clock

    Parser(std::string fileName, std::size_t lines)
        : name(std::move(fileName)), lineCapacity(lines) {}

    // Kept apart from `result` so that finish() can return a result holding the message alone.
    std::string message; // why the file is refused, once failed

    // Only records the failure. The line method then returns false and its caller stops feeding
    // lines.
    void refuseAt(std::size_t line, const std::string& what) {
        message = refuse(name, line, what).message;
        failed = true;
    }

    // One line without its end; `complete` is false for a last line without one. False once the
    // file is refused.
    bool line(std::string_view text, bool complete) {
        // After a refusal, later lines are ignored, so the message keeps the first fault.
        if (failed) {
            return false;
        }
        if (text.size() > 0 && text.back() == '\r') {
            text.remove_suffix(1);
        }
        ++lineNumber;
        if (!headerRead) {
            return header(text);
        }
        // Only an unended empty text is skipped. An empty line with its end goes on and is refused
        // by the line readers as cut short.
        if (text.empty() && !complete) {
            return true; // the end of the last line
        }
        const bool ok = result.kind == CsvKind::Log ? logLine(text) : savedLine(text);
        // Only the unended last line is forgiven: refuseAt's flag and message are undone. Every
        // check comes before any append, so nothing of that line was kept and the earlier lines
        // stand.
        if (!ok && !complete) {
            // The last line, written only in part: leave it out and say so.
            failed = false;
            message.clear();
            result.lastLineCut = true;
            result.note = "the last line (" + std::to_string(lineNumber) +
                          ") was cut short while being written and is left out";
            return true;
        }
        return ok;
    }

    // Decides the kind of file from its first line alone. It may be a log, with or without a PC
    // time column before the log header, or saved data whose "Time;" header names the columns.
    // Anything else refuses the file at its first line.
    bool header(std::string_view text) {
        headerRead = true;
        // A three-byte prefix ahead of the header is dropped before the header is compared.
        if (text.substr(0, 3) == "\xEF\xBB\xBF") {
            text.remove_prefix(3);
        }
        // Sized at twice the line count plus two, since a log line can append a gap as well as its
        // value to each history.
        const std::size_t capacity = 2 * lineCapacity + 2;
        constexpr std::string_view pcTimeStart = "PC Time;";
        pcTime = text.starts_with(pcTimeStart) && text.substr(pcTimeStart.size()) == csvLogHeader;
        if (text == csvLogHeader || pcTime) {
            result.kind = CsvKind::Log;
            result.trends.clockTime = pcTime;
            // Column 0 is the time. Value columns from 1 on become quantities whose ids are their
            // column numbers, which is why logLine uses quantities[column - 1].
            columns = csvLogColumns - 1;
            for (std::size_t column = 1; column < csvLogColumns; ++column) {
                result.trends.add(static_cast<std::uint8_t>(column), columnName(column), "",
                                  capacity);
            }
            return true;
        }
        constexpr std::string_view savedStart = "Time;";
        if (text.substr(0, savedStart.size()) == savedStart && text.size() > savedStart.size()) {
            result.kind = CsvKind::SavedData;
            std::string_view rest = text.substr(savedStart.size());
            for (;;) {
                const std::size_t end = rest.find(';');
                const std::string_view title = rest.substr(0, end);
                // An empty title, such as the one after a trailing ';', or a title past 255
                // columns leaves the loop without returning, so the file is refused below.
                if (title.empty() || columns == 255) {
                    break;
                }
                // "name [unit]", or the name alone.
                std::string_view quantityName = title;
                std::string unit;
                // The last " [" is the one taken, so a name may hold brackets: "Flow [a] [l/min]"
                // gives the name "Flow [a]" and the unit "l/min".
                const std::size_t open = title.rfind(" [");
                if (open != std::string_view::npos && title.back() == ']') {
                    quantityName = title.substr(0, open);
                    unit = std::string(title.substr(open + 2, title.size() - open - 3));
                }
                ++columns;
                result.trends.add(static_cast<std::uint8_t>(columns), std::string(quantityName),
                                  unit, lineCapacity + 2);
                if (end == std::string_view::npos) {
                    return true;
                }
                rest = rest.substr(end + 1);
            }
        }
        refuseAt(1, "not an Ondrix csv log (the first line must be \"" + std::string(csvLogHeader) +
                        "\") nor data saved by the trend window (\"Time;...\")");
        return false;
    }

    // Places a line's time on the axis: a time before the previous line's is a reset of the
    // device's counter. The values lost there are a gap 1 ms after the last line, and a new
    // stretch begins 1 ms later, so that each moment keeps its own time.
    std::int64_t place(std::int64_t time) {
        // Example: the previous line is at 10000 ms and the counter now reads 3000 ms with offset
        // 0. Gaps go in at 10001, the offset becomes 7002 and the line lands at 10002; later lines
        // keep the 7002 until the next reset. Clock times are placed as read.
        time += offset;
        if (!result.trends.clockTime && time < lastTime) {
            for (TrendQuantity& quantity : result.trends.quantities) {
                quantity.history.appendGap(lastTime + 1);
            }
            offset += lastTime + 2 - time;
            time = lastTime + 2;
            // Each stretch records its start on the axis and the offset that was added, so the
            // device's own counter is the time minus that offset.
            result.trends.stretches.push_back({time, offset});
        }
        return time;
    }

    // A log line holds the time, then a value field and a unit field for each column, every field
    // ended by ';'. With a PC time column, that field comes first.
    bool logLine(std::string_view text) {
        std::string_view pcField;
        if (pcTime) {
            const std::size_t end = text.find(';');
            if (end == std::string_view::npos) {
                refuseAt(lineNumber, "the line is cut short (0 of 15 fields)");
                return false;
            }
            pcField = text.substr(0, end);
            text.remove_prefix(end + 1);
        }
        // The value of column c sits at 2*c and its unit at 2*c+1; field 0 is the operating time.
        std::array<std::string_view, 2 * csvLogColumns> fields{};
        std::size_t count = 0;
        std::size_t start = 0;
        while (start < text.size()) {
            const std::size_t end = text.find(';', start);
            if (end == std::string_view::npos) {
                break; // text after the last ';': the line is cut short
            }
            if (count == fields.size()) {
                refuseAt(lineNumber, "more than 14 fields; not an Ondrix csv log");
                return false;
            }
            fields[count++] = text.substr(start, end - start);
            start = end + 1;
        }
        // The line must end right after its last ';'. Fewer fields, or text left after the last
        // ';', count as cut short.
        if (count != fields.size() || start != text.size()) {
            refuseAt(lineNumber,
                     "the line is cut short (" + std::to_string(count) + " of 14 fields)");
            return false;
        }
        std::int64_t seconds = 0;
        std::int64_t pcMs = 0;
        if (pcTime && !parsePcTime(pcField, pcMs)) {
            refuseAt(lineNumber, "the PC time \"" + std::string(pcField) +
                                     "\" is not a time like 2026-12-14T03:15:07+01:00");
            return false;
        }
        // A line with an empty operating time is skipped without checking its values. The next
        // timed line first puts a gap into every history. With PC time, the operating time field
        // is not used.
        if (fields[0].empty() && !pcTime) {
            timeLost = true; // a line written while nothing was connected
            return true;
        }
        if (!pcTime && !parseOperatingTime(fields[0], seconds)) {
            refuseAt(lineNumber, "the time \"" + std::string(fields[0]) +
                                     "\" is not an operating time like 05h:03m:09s");
            return false;
        }
        // Check every field before anything of the line is kept.
        std::array<double, csvLogColumns> values{};
        for (std::size_t column = 1; column < csvLogColumns; ++column) {
            const std::string_view value = fields[2 * column];
            if (!value.empty() && value != "----" &&
                !parseNumber(value.data(), value.size(), values[column])) {
                refuseAt(lineNumber, "the " + std::string(columnName(column)) + " field \"" +
                                         std::string(value) + "\" is not a number");
                return false;
            }
        }
        // The PC's clock set back: the line follows the previous one.
        const std::int64_t time = pcTime ? std::max(pcMs, lastTime + 1) : place(seconds * 1000);
        for (std::size_t column = 1; column < csvLogColumns; ++column) {
            TrendQuantity& quantity = result.trends.quantities[column - 1];
            if (timeLost) {
                quantity.history.appendGap(time);
            }
            const std::string_view value = fields[2 * column];
            const std::string_view unit = fields[2 * column + 1];
            // An empty value or "----" is a gap at this time. A history's unit comes from the
            // first line that gives one.
            if (value.empty() || value == "----") {
                quantity.history.appendGap(time);
                continue;
            }
            quantity.noteDecimals(value);
            quantity.history.append(time, values[column], quantity.decimals);
            if (quantity.unit.empty() && !unit.empty()) {
                quantity.unit = std::string(unit);
            }
        }
        timeLost = false;
        lastTime = time;
        ++result.lines;
        return true;
    }

    // Saved data has no unit fields: the time, then one value per header column, the last one
    // without a trailing ';'.
    bool savedLine(std::string_view text) {
        std::array<std::string_view, 256> fields{};
        std::size_t count = 0;
        std::size_t start = 0;
        for (;;) {
            const std::size_t end = text.find(';', start);
            // This is checked before each field is stored, so a line with more fields than the
            // header is refused as soon as the extra field appears.
            if (count == columns + 1) {
                refuseAt(lineNumber, "more than " + std::to_string(columns + 1) + " fields");
                return false;
            }
            fields[count++] = text.substr(start, end == std::string_view::npos ? end : end - start);
            if (end == std::string_view::npos) {
                break;
            }
            start = end + 1;
        }
        if (count != columns + 1) {
            refuseAt(lineNumber, "the line is cut short (" + std::to_string(count) + " of " +
                                     std::to_string(columns + 1) + " fields)");
            return false;
        }
        std::int64_t time = 0;
        std::int64_t seconds = 0;
        // The first data line decides for the whole file. If its time reads as an operating time
        // the file uses operating times, otherwise clock times, and every later line must match
        // that choice.
        if (!timeKnown) {
            timeKnown = true;
            result.trends.clockTime = !parseOperatingTime(fields[0], seconds);
        }
        if (result.trends.clockTime ? !parseClockTime(fields[0], time)
                                    : !parseOperatingTime(fields[0], seconds)) {
            refuseAt(lineNumber, "the time \"" + std::string(fields[0]) +
                                     "\" is neither a clock time like 2026-12-14 11:45:03.250 "
                                     "nor an operating time like 05h:03m:09s");
            return false;
        }
        std::array<double, 256> values{};
        for (std::size_t column = 1; column <= columns; ++column) {
            const std::string_view value = fields[column];
            if (!value.empty() && value != "----" &&
                !parseNumber(value.data(), value.size(), values[column])) {
                refuseAt(lineNumber, "the " + result.trends.quantities[column - 1].name +
                                         " field \"" + std::string(value) + "\" is not a number");
                return false;
            }
        }
        // place shifts only operating times; a clock time passes through unchanged.
        time = place(result.trends.clockTime ? time : seconds * 1000);
        for (std::size_t column = 1; column <= columns; ++column) {
            TrendQuantity& quantity = result.trends.quantities[column - 1];
            if (timeLost) {
                quantity.history.appendGap(time);
            }
            const std::string_view value = fields[column];
            // Here an empty value adds nothing to its history while "----" is a gap, whereas the
            // log treats both as gaps.
            if (value == "----") {
                quantity.history.appendGap(time);
            } else if (!value.empty()) {
                quantity.noteDecimals(value);
                quantity.history.append(time, values[column], quantity.decimals);
            }
        }
        timeLost = false;
        lastTime = time;
        ++result.lines;
        return true;
    }

    // A file with a header but no kept line is also refused. A refusal carries only the message,
    // so any histories built so far are dropped. A success raises the trends' version.
    CsvLogResult finish() {
        if (!failed && !headerRead) {
            refuseAt(0, "the file is empty");
        }
        if (!failed && result.lines == 0) {
            refuseAt(0, result.kind == CsvKind::Log ? "the log holds no line with a time"
                                                    : "the file holds no line of data");
        }
        if (failed) {
            CsvLogResult refused;
            refused.message = message;
            return refused;
        }
        result.ok = true;
        ++result.trends.version;
        return std::move(result);
    }
};

// Parses a whole file held in memory. The NUL check and the LF count cover all of it before the
// parser, sized by that count plus one, sees the first line.
CsvLogResult parseCsvLog(std::string_view name, std::string_view contents) {
    if (contents.empty()) {
        return refuse(name, 0, "the file is empty");
    }
    if (contents.find('\0') != std::string_view::npos) {
        return refuse(name, 0, "the file holds binary data; not an Ondrix csv log");
    }
    const auto lines = static_cast<std::size_t>(std::count(contents.begin(), contents.end(), '\n'));
    CsvLogReader::Parser parser(std::string(name), lines + 1);
    std::string_view rest = contents;
    bool complete = true;
    // Stops at the first refused line; finish() then reports it.
    while (!rest.empty()) {
        const std::string_view line = nextLine(rest, complete);
        if (!parser.line(line, complete)) {
            break;
        }
    }
    return parser.finish();
}

// A null file finishes at once with a refusal. Otherwise the size comes from seeking to the end,
// so progress has a base before counting has read the file; a failed seek leaves the size at 0.
CsvLogReader::CsvLogReader(std::string fileName, std::FILE* openFile, std::size_t chunkBytes)
    : name(std::move(fileName)), file(openFile) {
    if (file == nullptr) {
        finish(refuse(name, 0, "the file cannot be opened"));
        return;
    }
    if (std::fseek(file, 0, SEEK_END) == 0) {
        const long end = std::ftell(file);
        size = end > 0 ? static_cast<std::uint64_t>(end) : 0;
    }
    std::rewind(file);
    // A chunk of at least one byte lets every read in step() move forward.
    chunk.resize(std::max<std::size_t>(chunkBytes, 1));
}

CsvLogReader::~CsvLogReader() = default;

// Frees the buffers and the parser once a result is set. From then on step() does nothing and
// returns true.
void CsvLogReader::finish(CsvLogResult outcome) {
    result = std::move(outcome);
    finished = true;
    chunk = {};
    carry = {};
    parser.reset();
}

// Counting fills the first tenth of the bar and parsing the rest, measured against the size that
// counting found.
double CsvLogReader::progress() const {
    if (finished) {
        return 1.0;
    }
    const double part = size == 0 ? 0.0 : static_cast<double>(at) / static_cast<double>(size);
    // Counting is a tenth of the work.
    return counting ? 0.1 * part : 0.1 + 0.9 * std::min(part, 1.0);
}

// Works in two passes: counting lines and checking for NUL bytes, then parsing after a rewind.
// Each read takes a whole chunk, so up to a chunk more than `bytes` may be read. Returns true once
// a result is set.
bool CsvLogReader::step(std::size_t bytes) {
    std::size_t budget = bytes;
    while (!finished && budget > 0) {
        const std::size_t got = std::fread(chunk.data(), 1, chunk.size(), file);
        budget = got >= budget ? 0 : budget - got;
        at += got;
        const std::string_view data(chunk.data(), got);
        // A short read marks the end of the file or an error; ferror tells the two apart.
        const bool end = got < chunk.size();
        if (end && std::ferror(file)) {
            finish(refuse(name, 0, "the file cannot be read"));
            break;
        }
        if (counting) {
            if (data.find('\0') != std::string_view::npos) {
                finish(refuse(name, 0, "the file holds binary data; not an Ondrix csv log"));
                break;
            }
            lineCount += static_cast<std::size_t>(std::count(data.begin(), data.end(), '\n'));
            if (end) {
                // `at` is the total read, so 0 at the end means an empty file.
                if (at == 0) {
                    finish(refuse(name, 0, "the file is empty"));
                    break;
                }
                counting = false;
                // `size` becomes the byte count actually read and is the base for parsing
                // progress.
                size = at;
                at = 0;
                std::rewind(file);
                parser = std::make_unique<Parser>(name, lineCount + 1);
            }
            continue;
        }
        // The lines of this chunk; the start of a line without its end waits in `carry`.
        std::string_view rest = data;
        bool ok = true;
        while (ok && !rest.empty()) {
            const std::size_t lineEnd = rest.find('\n');
            if (lineEnd == std::string_view::npos) {
                carry.append(rest);
                break;
            }
            // A line split across chunks is joined in `carry` before it is parsed.
            if (carry.empty()) {
                ok = parser->line(rest.substr(0, lineEnd), true);
            } else {
                carry.append(rest.substr(0, lineEnd));
                ok = parser->line(carry, true);
                carry.clear();
            }
            rest.remove_prefix(lineEnd + 1);
        }
        // A last line without an LF is parsed as unended. Its return value is not needed, since
        // finish() follows and reports any refusal that is left.
        if (ok && end && !carry.empty()) {
            parser->line(carry, false);
        }
        if (!ok || end) {
            finish(parser->finish());
        }
    }
    return finished;
}

// Reads in one call, with a budget of 64 MiB per step. A file that cannot be opened still goes
// through the reader to get its refusal, and the file is closed here after reading.
CsvLogResult readCsvLog(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    CsvLogReader reader(path, file);
    while (!reader.step(64u << 20)) {
    }
    if (file != nullptr) {
        std::fclose(file);
    }
    return std::move(reader.result);
}

} // namespace quarn::polling
