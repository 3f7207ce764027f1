#include "log_files.hpp"

#include <cstdio>
#include <ctime>

#include "windows/local_time.hpp"

namespace quarn::gui {

bool writeLine(const std::string& path, bool append, std::string_view text) {
    std::FILE* file = std::fopen(path.c_str(), append ? "a" : "w");
    if (file == nullptr) {
        return false;
    }
    bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    ok = std::fputc('\n', file) != EOF && ok;
    ok = std::fflush(file) == 0 && ok;  // a full disk shows here at the latest
    ok = std::fclose(file) == 0 && ok;
    return ok;
}

std::string localTimeText(std::int64_t micros, const char* format) {
    // Floor, not truncate, so that times before 1970 still fall in their own second.
    std::int64_t seconds = micros / 1'000'000;
    if (micros % 1'000'000 < 0) {
        --seconds;
    }
    const auto clock = static_cast<std::time_t>(seconds);
    std::tm local{};
    if (!windows::localTime(clock, local)) {
        return {};
    }
    char text[64];
    const std::size_t length = std::strftime(text, sizeof text, format, &local);
    return std::string(text, length);
}

std::string fileNamePart(std::string_view deviceText) {
    std::string part(deviceText);
    for (char& c : part) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || c == '/' || c == '\\' || c == '<' || c == '>' || c == ':' ||
            c == '"' || c == '|' || c == '?' || c == '*') {
            c = '_';
        }
    }
    return part;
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

std::string csvDataLine(const LoggedField* fields, std::size_t count) {
    std::string line;
    for (std::size_t i = 0; i < count; ++i) {
        line.append(fields[i].text).append(";").append(fields[i].unit).append(";");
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

}  // namespace

std::string errorLogText(std::string_view text2, std::string_view text3, std::int64_t micros,
                         const std::array<std::uint16_t, errorKindCount>& values) {
    std::string text;
    text.append(text2).append("-").append(text3).append("\n\n");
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

}  // namespace quarn::gui
