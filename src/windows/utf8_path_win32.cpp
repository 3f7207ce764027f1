/*
 * Converts each UTF-8 name to UTF-16 and calls the wide C runtime functions, so the name reaches
 * the file system unchanged. An empty result from wideName is how both functions refuse an empty
 * or malformed name without touching the disk.
 */
#include "utf8_path.hpp"

#include <windows.h>

namespace quarn::windows {

namespace {

// The UTF-16 name the wide calls take; empty when `utf8` is not valid UTF-8.
std::wstring wideName(const std::string& utf8) {
    if (utf8.empty()) {
        return {};
    }
    // The first call, with no buffer, returns the length in UTF-16 units; MB_ERR_INVALID_CHARS
    // makes it 0 for a malformed sequence. The second call fills the string.
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                           static_cast<int>(utf8.size()), nullptr, 0);
    if (length <= 0) {
        return {};
    }
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                        wide.data(), length);
    return wide;
}

} // namespace

std::FILE* openForReading(const std::string& utf8Path) {
    const std::wstring wide = wideName(utf8Path);
    return wide.empty() ? nullptr : _wfopen(wide.c_str(), L"rb");
}

bool removeFile(const std::string& utf8Path) {
    const std::wstring wide = wideName(utf8Path);
    return !wide.empty() && _wremove(wide.c_str()) == 0;
}

} // namespace quarn::windows
