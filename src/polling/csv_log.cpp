/*
 * Turns a semicolon-separated log back into trend histories, or refuses the whole file. readCsvLog
 * checks the size, loads the file whole and hands it to parseCsvLog. parseCsvLog checks the size,
 * NUL bytes and the header line, then splits each data line into 2 × csvLogColumns fields: a value
 * and a unit for each column. The first value is the operating time, read by parseOperatingTime; a
 * running offset keeps those times from going backwards. Each other column gets a value or a gap
 * at that time, and the first bad line ends the parse through refuse.
 */
#include "csv_log.hpp"

#include <array>
#include <fstream>

namespace quarn::polling {

namespace {

// The caption of a column in file order: its name in the header.
constexpr const char* columnName(std::size_t column) {
    return quantityOf(quantity::csvColumns[column]).caption;
}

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
    // Without a '\n' the substr takes all that is left and rest becomes empty; the trailing '\r'
    // is cut so that CR LF files match the header.
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    complete = end != std::string_view::npos;
    rest = complete ? rest.substr(end + 1) : std::string_view{};
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    return line;
}

} // namespace

// Example: "05h:03m:09s" gives 5 × 3600 + 3 × 60 + 9 = 18189 seconds.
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
        // At most 9 digits a part, so no part can overflow; a tenth digit stops the loop and then
        // fails the mark check.
        while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - start < 9) {
            parts[part] = parts[part] * 10 + (text[at] - '0');
            ++at;
        }
        if (at == start || at >= text.size() || text[at] != marks[part]) {
            return false;
        }
        ++at;
    }
    // Text after the 's' is refused, as are minutes or seconds of 60 and above; hours have no
    // limit but the digit count.
    if (at != text.size() || parts[1] > 59 || parts[2] > 59) {
        return false;
    }
    seconds = parts[0] * 3600 + parts[1] * 60 + parts[2];
    return true;
}

CsvLogResult parseCsvLog(std::string_view name, std::string_view contents) {
    if (contents.empty()) {
        return refuse(name, 0, "the file is empty");
    }
    // Checked here too, so contents that did not come through readCsvLog are bounded as well.
    if (contents.size() > csvLogLargest) {
        return refuse(name, 0,
                      "the file is larger than " + std::to_string(csvLogLargest / 1024 / 1024) +
                          " MB; not an Ondrix csv log");
    }
    if (contents.find('\0') != std::string_view::npos) {
        return refuse(name, 0, "the file holds binary data; not an Ondrix csv log");
    }
    std::string_view rest = contents;
    if (rest.substr(0, 3) == "\xEF\xBB\xBF") {
        rest.remove_prefix(3);
    }
    bool complete = false;
    const std::string_view header = nextLine(rest, complete);
    if (header != csvLogHeader) {
        return refuse(name, 1,
                      "not an Ondrix csv log (the first line must be \"" +
                          std::string(csvLogHeader) + "\")");
    }
    // Count the lines first, so that each history is sized once.
    std::size_t lineCount = 0;
    for (char c : rest) {
        lineCount += c == '\n' ? 1 : 0;
    }
    lineCount += 2;

    CsvLogResult result;
    result.trends.clockTime = false;
    for (std::size_t column = 1; column < csvLogColumns; ++column) {
        result.trends.add(static_cast<std::uint8_t>(column), columnName(column), "", lineCount);
    }
    std::size_t lineNumber = 1;
    std::int64_t offset = 0;    // ms added so that a restarted counter keeps going forward
    std::int64_t lastTime = -1; // ms of the previous line, as placed
    bool timeLost = false;      // lines without a time since the last one with it
    while (!rest.empty()) {
        ++lineNumber;
        const std::string_view line = nextLine(rest, complete);
        // Only an empty final fragment ends the loop here; an empty line in the middle goes on and
        // is refused as cut short with 0 fields.
        if (line.empty() && rest.empty()) {
            break; // the end of the last line
        }
        std::array<std::string_view, 2 * csvLogColumns> fields{};
        std::size_t count = 0;
        std::size_t start = 0;
        bool tooMany = false;
        // Every field, the last included, must end in ';', so a good line is exactly fields.size()
        // fields with start ending at line.size(); e.g. "a;b;" gives 2 fields.
        while (start < line.size()) {
            const std::size_t end = line.find(';', start);
            if (end == std::string_view::npos) {
                break; // text after the last ';': the line is cut short
            }
            if (count == fields.size()) {
                tooMany = true;
                break;
            }
            fields[count++] = line.substr(start, end - start);
            start = end + 1;
        }
        if (tooMany) {
            return refuse(name, lineNumber, "more than 14 fields; not an Ondrix csv log");
        }
        if (count != fields.size() || start != line.size()) {
            return refuse(name, lineNumber,
                          "the line is cut short (" + std::to_string(count) + " of 14 fields)");
        }
        std::int64_t seconds = 0;
        // A line without a time is not counted in result.lines; it only puts a gap before the next
        // timed values.
        if (fields[0].empty()) {
            timeLost = true; // a line written while nothing was connected
            continue;
        }
        if (!parseOperatingTime(fields[0], seconds)) {
            return refuse(name, lineNumber,
                          "the time \"" + std::string(fields[0]) +
                              "\" is not an operating time like 05h:03m:09s");
        }
        // Example: the previous line placed at 10000 ms and this one reading 2000 ms give an
        // offset of 8000; this line is placed at 10000 ms and a following 3000 ms becomes 11000
        // ms.
        std::int64_t time = seconds * 1000 + offset;
        if (time < lastTime) {
            // The counter started again (a restart of the device): continue after the last line.
            offset += lastTime - time;
            time = lastTime;
            timeLost = true;
        }
        for (std::size_t column = 1; column < csvLogColumns; ++column) {
            TrendQuantity& quantity = result.trends.quantities[column - 1];
            // The gap at the same time keeps a chart from joining points across skipped lines or a
            // restart.
            if (timeLost) {
                quantity.history.appendGap(time);
            }
            const std::string_view text = fields[2 * column];
            const std::string_view unit = fields[2 * column + 1];
            double value = 0.0;
            if (text.empty() || text == "----") {
                quantity.history.appendGap(time);
            } else if (parseNumber(text.data(), text.size(), value)) {
                quantity.history.append(time, value);
                // The first non-empty unit of a column is kept; units on later lines are ignored.
                if (quantity.unit.empty() && !unit.empty()) {
                    quantity.unit = std::string(unit);
                }
            } else {
                // One bad value refuses the whole file; the histories filled so far are thrown
                // away with the result.
                return refuse(name, lineNumber,
                              "the " + std::string(columnName(column)) + " field \"" +
                                  std::string(text) + "\" is not a number");
            }
        }
        timeLost = false;
        lastTime = time;
        ++result.lines;
    }
    // A file holding only the header, or only lines without a time, is refused.
    if (result.lines == 0) {
        return refuse(name, 0, "the log holds no line with a time");
    }
    result.ok = true;
    ++result.trends.version;
    return result;
}

CsvLogResult readCsvLog(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return refuse(path, 0, "the file cannot be opened");
    }
    file.seekg(0, std::ios::end);
    const std::streamoff size = file.tellg();
    // tellg gives -1 when the position cannot be found.
    if (size < 0) {
        return refuse(path, 0, "the file cannot be read");
    }
    // Checked before the buffer is allocated, so an oversized file is never read into memory.
    if (static_cast<std::size_t>(size) > csvLogLargest) {
        return refuse(path, 0,
                      "the file is larger than " + std::to_string(csvLogLargest / 1024 / 1024) +
                          " MB; not an Ondrix csv log");
    }
    std::string contents(static_cast<std::size_t>(size), '\0');
    file.seekg(0);
    file.read(contents.data(), size);
    // A short read sets the stream's fail state, so a file that shrank after the size was taken is
    // refused.
    if (!file) {
        return refuse(path, 0, "the file cannot be read");
    }
    return parseCsvLog(path, contents);
}

} // namespace quarn::polling
