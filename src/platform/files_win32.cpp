#include "files.hpp"

#include <cstdio>
#include <string>

#include <windows.h>

#include <shlobj.h>

namespace quarn::platform {

namespace {

// UTF-16 of a UTF-8 text; false when the text is not UTF-8.
bool toWide(const char* utf8, std::wstring& wide) {
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, nullptr, 0);
    if (length <= 0) {
        return false;
    }
    wide.assign(static_cast<std::size_t>(length), L'\0');
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, wide.data(), length) !=
        length) {
        return false;
    }
    wide.pop_back(); // the terminating zero counted by the conversion
    return true;
}

} // namespace

std::FILE* openFile(const char* utf8Path, const char* mode) {
    std::wstring path;
    std::wstring wideMode;
    if (!toWide(utf8Path, path) || !toWide(mode, wideMode)) {
        return nullptr;
    }
    return _wfopen(path.c_str(), wideMode.c_str());
}

std::string documentsFolder() {
    wchar_t folder[MAX_PATH] = L"";
    if (SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, folder) != S_OK) {
        return {};
    }
    return utf8Of(std::filesystem::path(folder));
}

} // namespace quarn::platform
