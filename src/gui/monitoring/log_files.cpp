#include "log_files.hpp"

#include <cstdio>

#include <FL/fl_utf8.h>

#include "windows/files.hpp"

namespace quarn::gui {

polling::WriteResult writeLine(const std::string& path, bool append, std::string_view text) {
    return {windows::writeLine(path, append, text)};
}

namespace {

// C0 and C1 control characters and DEL; surrogates and values beyond Unicode have no UTF-8.
bool isUnsafeInFileName(unsigned c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF ||
           c == '/' || c == '\\' || c == '<' || c == '>' || c == ':' || c == '"' || c == '|' ||
           c == '?' || c == '*';
}

} // namespace

std::string fileNamePart(std::string_view deviceText) {
    std::string part;
    part.reserve(deviceText.size());
    const char* p = deviceText.data();
    const char* end = p + deviceText.size();
    while (p < end) {
        // FLTK's own decoding, as it draws the text: UTF-8 sequences as they are, any other byte
        // above 0x7F as a Latin-1 (0x80 to 0x9F: Windows-1252) character.
        int length = 1;
        const unsigned c = fl_utf8decode(p, end, &length);
        p += length < 1 ? 1 : length;
        if (isUnsafeInFileName(c)) {
            part += '_';
        } else {
            char utf8[8];
            part.append(utf8, static_cast<std::size_t>(fl_utf8encode(c, utf8)));
        }
    }
    return part;
}

std::string errorLogIdentification(std::string_view deviceText) {
    std::string line(deviceText);
    for (char& c : line) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) {
            c = '_';
        }
    }
    return line;
}

std::string csvPresetName(std::string_view text2, std::string_view text3, std::int64_t micros) {
    return fileNamePart(text2) + "-" + fileNamePart(text3) + "-" +
           localTimeText(micros, fileNameTimeFormat) + ".csv";
}

std::string errorLogPresetName(std::string_view text2, std::string_view text3,
                               std::int64_t micros) {
    return "Error-" + fileNamePart(text2) + "-" + fileNamePart(text3) + "-" +
           localTimeText(micros, fileNameTimeFormat) + ".txt";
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

std::string errorLogText(std::string_view text2, std::string_view text3, std::int64_t micros,
                         const std::array<std::uint16_t, errorKindCount>& values) {
    std::string text;
    text.append(errorLogIdentification(text2))
        .append("-")
        .append(errorLogIdentification(text3))
        .append("\n\n");
    text.append(localTimeText(micros, errorLogTimeFormat)).append("\n\n");
    for (std::size_t row = 0; row < 5; ++row) {
        for (std::size_t column = 0; column < 4; ++column) {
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

} // namespace quarn::gui
