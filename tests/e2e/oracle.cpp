/*
 * Derives what the program should show or write from the exchanges the simulator logged, and
 * checks the program's files against that. answersFor pulls the register words out of clean read
 * answers, the formatters turn words into read-out texts, and checkCsv runs the formatters over
 * each logged column's answers so it can match the CSV log against them line by line, moving
 * forward only. lastErrorRecord and errorTableLines rebuild the error log's table from the last
 * clean 0x40 answer, and localStamp gives the time texts the error log and file names use.
 */
#include "oracle.hpp"

#include <algorithm>
#include <ctime>
#include <sstream>

#include "protocol/register_map.hpp"

namespace quarn::e2e {

// Splits the magnitude by 10^-exponent into an integer and a fractional part. For example, raw
// -1234 with exponent -2 gives divisor 100 and "-12.34"; raw 5 with exponent -3 gives "0.005"; raw
// 12 with exponent 1 gives "120".
std::string decimalText(std::int64_t raw, int exponent) {
    const bool negative = raw < 0;
    const std::uint64_t magnitude =
        negative ? static_cast<std::uint64_t>(-raw) : static_cast<std::uint64_t>(raw);
    std::string text = negative ? "-" : "";
    if (exponent >= 0) {
        return text + std::to_string(magnitude) +
               std::string(static_cast<std::size_t>(exponent), '0');
    }
    std::uint64_t divisor = 1;
    for (int i = 0; i < -exponent; ++i) {
        divisor *= 10;
    }
    std::string fraction = std::to_string(magnitude % divisor);
    // Pads the remainder with leading zeros to exactly -exponent digits, so 5 over divisor 1000
    // reads "005" rather than "5".
    fraction.insert(0, static_cast<std::size_t>(-exponent) - fraction.size(), '0');
    return text + std::to_string(magnitude / divisor) + "." + fraction;
}

std::string temperatureText(std::uint16_t word) {
    if (word == 0xFFFF) {
        return "----";
    }
    // The word counts half degrees down from 248. For example, word 200 gives 48 half degrees and
    // "24.0", while word 251 gives -3 and "-1.5".
    const int halfDegrees = 248 - static_cast<std::int16_t>(word);
    const int magnitude = halfDegrees < 0 ? -halfDegrees : halfDegrees;
    return (halfDegrees < 0 ? "-" : "") + std::to_string(magnitude / 2) +
           (magnitude % 2 != 0 ? ".5" : ".0");
}

std::string uptimeText(std::uint32_t seconds) {
    if (seconds == 0xFFFFFFFF) {
        return "----";
    }
    char text[16];
    // Hours wrap at 100 so they fit two digits. For example, 90061 s gives "25h:01m:01s".
    std::snprintf(text, sizeof text, "%02uh:%02um:%02us", seconds / 3600 % 100, seconds % 3600 / 60,
                  seconds % 60);
    return text;
}

std::string stateNumberText(std::uint16_t state) {
    // Pads one-digit states with a leading space, so 7 gives " 7" and 12 gives "12".
    return state < 10 ? " " + std::to_string(state) : std::to_string(state);
}

std::string tenthsText(std::uint16_t word) {
    return word == 0xFFFF ? "----" : std::to_string(word / 10) + "." + std::to_string(word % 10);
}

std::string thousandthsText(std::uint16_t word) {
    if (word == 0xFFFF) {
        return "----";
    }
    char text[16];
    std::snprintf(text, sizeof text, "%u.%03u", word / 1000U, word % 1000U);
    return text;
}

std::string reductionText(std::uint16_t word) {
    if (word == 0xFFFF) {
        return "----";
    }
    // Keeps only the last three decimal digits and right-aligns them in three characters. For
    // example, 1050 gives " 50".
    const unsigned w = word % 1000U;
    std::string text;
    text += w >= 100 ? static_cast<char>('0' + w / 100) : ' ';
    text += w >= 10 ? static_cast<char>('0' + w / 10 % 10) : ' ';
    text += static_cast<char>('0' + w % 10);
    return text;
}

std::vector<std::vector<std::uint16_t>> answersFor(const std::vector<Exchange>& exchanges,
                                                   std::initializer_list<int> indices) {
    std::vector<std::vector<std::uint16_t>> answers;
    for (const Exchange& e : exchanges) {
        // Takes only clean answers of at least five bytes with function 0x03 to 8-byte requests
        // with function 0x03. Faulty or refused exchanges give no expected text.
        if (e.faulty || e.request.size() != 8 || e.request[1] != 0x03 || e.answer.size() < 5 ||
            e.answer[1] != 0x03) {
            continue;
        }
        const auto address = static_cast<std::uint16_t>(e.request[2] << 8 | e.request[3]);
        // The register address, high byte first in request bytes 2 and 3, is mapped to an index
        // and then compared against the wanted indices.
        const int index = protocol::registerIndex(address);
        if (std::find(indices.begin(), indices.end(), index) == indices.end()) {
            continue;
        }
        std::vector<std::uint16_t> words;
        // Data words start after the three header bytes, and the last two bytes are left out. For
        // example, a 9-byte answer yields the words at bytes 3-4 and 5-6.
        for (std::size_t i = 3; i + 3 < e.answer.size(); i += 2) {
            words.push_back(static_cast<std::uint16_t>(e.answer[i] << 8 | e.answer[i + 1]));
        }
        answers.push_back(words);
    }
    return answers;
}

namespace {

// Keeps empty fields, so "a;;b;" gives "a", "", "b" and a final "".
std::vector<std::string> split(const std::string& line, char separator) {
    std::vector<std::string> fields;
    std::string field;
    for (const char c : line) {
        if (c == separator) {
            fields.push_back(field);
            field.clear();
        } else {
            field += c;
        }
    }
    fields.push_back(field);
    return fields;
}

// One logged column: the texts the device's answers give, in the order sent, and the unit.
struct Column {
    const char* caption;
    std::vector<std::string> texts;
    std::string unit;
    std::size_t position = 0; // the earliest answer the next line may show
};

} // namespace

CsvCheck checkCsv(const std::string& text, const std::vector<Exchange>& exchanges,
                  const Scales& scales) {
    CsvCheck check;
    // Formats each matching answer's words into the text the program would show, in the order the
    // answers were sent.
    const auto texts = [&](std::initializer_list<int> indices, auto format) {
        std::vector<std::string> all;
        for (const auto& words : answersFor(exchanges, indices)) {
            all.push_back(format(words));
        }
        return all;
    };
    const auto signed16 = [](std::uint16_t w) { return static_cast<std::int16_t>(w); };
    std::vector<Column> columns = {
        {"Time",
         texts({60},
               [](const auto& w) {
                   // The uptime is two words, high word first.
                   return uptimeText(static_cast<std::uint32_t>(w[0] << 16 | w[1]));
               }),
         ""},
        {"AC Power",
         texts({14},
               [&](const auto& w) {
                   return w[0] == 0xFFFF ? "----" : decimalText(signed16(w[0]), scales.acPower);
               }),
         "W"},
        {"DC Voltage",
         texts({26},
               [&](const auto& w) {
                   return w[0] == 0xFFFF ? "----" : decimalText(w[0], scales.dcVoltage);
               }),
         "V"},
        {"Op.State", texts({33}, [](const auto& w) { return stateNumberText(w[0]); }), ""},
        {"Temp", texts({30}, [](const auto& w) { return temperatureText(w[0]); }),
         "\xC2\xB0"
         "C"},
        // Phase A, or B or C while A has no value (after a failed read, for instance).
        {"AC Voltage",
         texts({10, 11, 12},
               [&](const auto& w) {
                   return w[0] == 0xFFFF ? "----" : decimalText(w[0], scales.acVoltage);
               }),
         "V"},
        {"Energy",
         texts({24},
               [&](const auto& w) {
                   // Energy is a 32-bit value, high word first, and all ones means no value.
                   const std::uint32_t v = static_cast<std::uint32_t>(w[0]) << 16 | w[1];
                   return v == 0xFFFFFFFF ? "----" : decimalText(v, scales.energy);
               }),
         "Wh"},
    };

    const std::vector<std::string> lines = linesOf(text);
    // A wrong or missing header ends the check with that single problem, and no lines are counted.
    if (lines.empty() || lines[0] != csvHeader) {
        check.problems.push_back("header: \"" + (lines.empty() ? "" : lines[0]) + "\"");
        return check;
    }
    for (std::size_t n = 1; n < lines.size(); ++n) {
        const std::string where = "line " + std::to_string(n + 1) + " \"" + lines[n] + "\": ";
        const std::vector<std::string> fields = split(lines[n], ';');
        ++check.dataLines;
        // Seven columns of value and unit make fourteen fields. The trailing ';' adds a fifteenth
        // field, which must be empty.
        if (fields.size() != 15 || !fields.back().empty()) {
            check.problems.push_back(where + "not fourteen fields ending with ';'");
            continue;
        }
        int blank = 0;
        for (std::size_t c = 0; c < columns.size(); ++c) {
            Column& column = columns[c];
            // Column c keeps its value in field 2c and its unit in field 2c + 1.
            const std::string& value = fields[2 * c];
            const std::string& unit = fields[2 * c + 1];
            if (value.empty()) {
                ++blank;
                if (!unit.empty()) {
                    check.problems.push_back(where + column.caption + ": a unit without a value");
                }
                continue;
            }
            if (unit != column.unit) {
                check.problems.push_back(where + column.caption + ": unit \"" + unit + "\"");
            }
            // The search starts at the last matched answer, not after it. A line may therefore
            // repeat the answer shown before it, but never show an older one.
            std::size_t found = column.position;
            while (found < column.texts.size() && column.texts[found] != value) {
                ++found;
            }
            // An unmatched value leaves the position where it was, so the following lines are
            // still checked against the same point.
            if (found == column.texts.size()) {
                check.problems.push_back(where + column.caption + " \"" + value +
                                         "\" is no value the device sent (then)");
            } else {
                column.position = found;
            }
        }
        // Lines with some fields filled and some empty count only in dataLines.
        check.blankLines += blank == static_cast<int>(columns.size()) ? 1 : 0;
        check.filledLines += blank == 0 ? 1 : 0;
    }
    return check;
}

std::vector<std::uint16_t> lastErrorRecord(const std::vector<Exchange>& exchanges) {
    std::vector<std::uint16_t> record;
    for (const Exchange& e : exchanges) {
        // A 0x40 answer needs 3 header bytes plus 40 bytes for twenty words. Each clean one
        // replaces the record before it, so the last one wins, and the result is empty if there is
        // none.
        if (e.faulty || e.request.size() < 2 || e.request[1] != 0x40 || e.answer.size() < 43 ||
            e.answer[1] != 0x40) {
            continue;
        }
        record.clear();
        for (std::size_t k = 0; k < 20; ++k) {
            record.push_back(
                static_cast<std::uint16_t>(e.answer[3 + 2 * k] << 8 | e.answer[4 + 2 * k]));
        }
    }
    return record;
}

const char* const errorKindNames[20] = {
    "AC_Max",        "AC_Min",       "DC_Max",   "DC_Min",    "Freq_Max",
    "Freq_Min",      "OT1",          "OT2",      "OT3",       "OT4-UACDIFF",
    "OT5_CURENSENS", "COM-error",    "Grid-OFF", "Ext.P.Red", "Rds_off",
    "Over_Current",  "High_Pac_REL", "SDLATCH",  "AVERAGE",   "OVERHEAT"};

std::vector<std::string> errorTableLines(const std::vector<std::uint16_t>& record) {
    std::vector<std::string> lines;
    // Kind 5 * column + row lays the twenty kinds out in four columns of five, as on the Error
    // tab. The record must hold at least twenty words.
    for (int row = 0; row < 5; ++row) {
        std::string line;
        for (int column = 0; column < 4; ++column) {
            const int kind = 5 * column + row;
            char entry[32];
            const std::uint16_t value = record[static_cast<std::size_t>(kind)];
            char field[8];
            if (value == 0xFFFF) {
                std::snprintf(field, sizeof field, " ----");
            } else {
                std::snprintf(field, sizeof field, "%5u", unsigned{value});
            }
            // Each name is cut or padded to 15 characters, and the value fills five places, shown
            // as " ----" for 0xFFFF.
            std::snprintf(entry, sizeof entry, "%-15.15s: %s", errorKindNames[kind], field);
            line += entry;
            // Five spaces follow each entry except the last column's. On the last row every entry
            // is followed by them, so the fifth line ends in five spaces.
            if (column < 3 || row == 4) {
                line += "     ";
            }
        }
        lines.push_back(line);
    }
    return lines;
}

std::string localStamp(std::int64_t seconds, const char* format) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local{};
    // Converts in the process's local time zone. The result is cut to the 64-byte buffer.
    localtime_r(&t, &local);
    char text[64];
    std::strftime(text, sizeof text, format, &local);
    return text;
}

} // namespace quarn::e2e
