#include "log_files.hpp"

#include <cstdio>

#include <FL/fl_utf8.h>

#include "platform/files.hpp"

namespace quarn::gui {

polling::WriteResult writeLine(const std::string& path, bool append, std::string_view text) {
    return {platform::writeLine(path, append, text)};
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

std::string csvPresetName(std::string_view text2, std::string_view text3, std::int64_t micros) {
    return fileNamePart(text2) + "-" + fileNamePart(text3) + "-" +
           localTimeText(micros, fileNameTimeFormat) + ".csv";
}

std::string errorLogPresetName(std::string_view text2, std::string_view text3,
                               std::int64_t micros) {
    return "Error-" + fileNamePart(text2) + "-" + fileNamePart(text3) + "-" +
           localTimeText(micros, fileNameTimeFormat) + ".txt";
}

std::string errorLogText(std::string_view text2, std::string_view text3, std::int64_t micros,
                         const std::array<std::uint16_t, errorKindCount>& values) {
    return polling::errorLogFileText(text2, text3, localTimeText(micros, errorLogTimeFormat),
                                     values);
}

} // namespace quarn::gui
