/*
 * Builds the text the Error tab saves. errorLogFileText writes the two device texts through
 * errorLogIdentification joined by '-', a blank line, the time text, a blank line, then
 * errorLogTable. errorLogTable lays out the twenty counters column by column, so each column holds
 * five consecutive counters.
 */
#include "records/error_log.hpp"

#include <cstdio>

namespace quarn::polling {

std::string errorLogIdentification(std::string_view deviceText) {
    std::string line(deviceText);
    for (char& c : line) {
        // Read as unsigned so that bytes from 0x80 up, such as those of UTF-8 text, are not taken
        // for control characters and stay as they are.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) {
            c = '_';
        }
    }
    return line;
}

namespace {

// Name cut or padded to 15, ": ", the value right-aligned in 5 ("----" for 0xFFFF).
void appendEntry(std::string& out, const char* name, std::uint16_t value) {
    char entry[32];
    if (value == 0xFFFF) {
        std::snprintf(entry, sizeof entry, "%-15.15s: %5s", name, "----");
    } else {
        std::snprintf(entry, sizeof entry, "%-15.15s: %5u", name, unsigned{value});
    }
    out += entry;
}

} // namespace

std::string errorLogTable(const std::array<std::uint16_t, errorKindCount>& values) {
    std::string text;
    for (std::size_t row = 0; row < 5; ++row) {
        for (std::size_t column = 0; column < 4; ++column) {
            // Column-major order: row 2 of column 3 shows counter 2 + 15 = 17, and the first
            // column holds counters 0 to 4.
            const std::size_t kind = row + 5 * column;
            appendEntry(text, errorKindNames[kind], values[kind]);
            // Entries are followed by five spaces, but for the last of rows 0 to 3.
            if (column < 3 || row == 4) {
                text.append(5, ' ');
            }
        }
        if (row < 4) {
            text += '\n';
        }
    }
    return text;
}

std::string errorLogFileText(std::string_view text2, std::string_view text3,
                             std::string_view timeText,
                             const std::array<std::uint16_t, errorKindCount>& values) {
    std::string text;
    text.append(errorLogIdentification(text2))
        .append("-")
        .append(errorLogIdentification(text3))
        .append("\n\n");
    text.append(timeText).append("\n\n");
    text.append(errorLogTable(values));
    return text;
}

} // namespace quarn::polling
