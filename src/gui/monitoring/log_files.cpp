#include "log_files.hpp"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <system_error>

#include <FL/fl_utf8.h>

#include "windows/local_time.hpp"

namespace quarn::gui {

namespace {

// What a failed write has to restore. Only regular files are cut back or removed: a path such
// as /dev/null or a device is left alone.
struct FileBefore {
    bool existed = false;
    bool regular = false;
    std::uintmax_t size = 0;
};

// The paths come from the save dialog in UTF-8, also on Windows, where a plain std::string
// would be taken in the ANSI code page. A path that does not convert (Windows refuses invalid
// UTF-8) becomes the empty path, which names no file to restore.
std::filesystem::path fromUtf8(const std::string& path) {
    try {
        return std::filesystem::path(std::u8string(path.begin(), path.end()));
    } catch (...) {
        return {};
    }
}

FileBefore fileBefore(const std::filesystem::path& path) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    FileBefore before;
    before.existed = std::filesystem::exists(status);
    before.regular = before.existed && std::filesystem::is_regular_file(status);
    if (before.regular) {
        before.size = std::filesystem::file_size(path, error);
        if (error) {
            before.regular = false; // its length is unknown: better not to touch it
        }
    }
    return before;
}

// Takes back a write that did not complete, so that no partial line stays behind: a file this
// write created or emptied is removed, an appended one is cut back to its length before.
void undoWrite(const std::filesystem::path& path, bool append, const FileBefore& before) {
    std::error_code error;
    if (!before.existed || (!append && before.regular)) {
        if (std::filesystem::is_regular_file(path, error)) {
            std::filesystem::remove(path, error);
        }
    } else if (before.regular) {
        std::filesystem::resize_file(path, before.size, error);
    }
}

} // namespace

namespace {

// The error number of the step that just failed (errno is set by the C runtime on every
// platform); a failure without one still counts as a failure.
int failedStepError() {
    return errno != 0 ? errno : polling::unknownWriteError;
}

} // namespace

polling::WriteResult writeLine(const std::string& path, bool append, std::string_view text) {
    const std::filesystem::path filePath = fromUtf8(path);
    const FileBefore before = fileBefore(filePath);
    errno = 0;
    std::FILE* file = fl_fopen(path.c_str(), append ? "a" : "w"); // takes UTF-8 everywhere
    if (file == nullptr) {
        return {failedStepError()};
    }
    // The first failed step names the reason; the file is closed whatever happened.
    int error = 0;
    const auto check = [&error](bool stepOk) {
        if (!stepOk && error == 0) {
            error = failedStepError();
        }
    };
    errno = 0;
    check(std::fwrite(text.data(), 1, text.size(), file) == text.size());
    check(std::fputc('\n', file) != EOF);
    check(std::fflush(file) == 0); // a full disk shows here at the latest
    check(std::fclose(file) == 0);
    if (error != 0) {
        undoWrite(filePath, append, before);
    }
    return {error};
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
