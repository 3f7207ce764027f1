#include "files.hpp"

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <system_error>

namespace quarn::windows {

namespace {

// What a failed write has to restore. Only regular files are cut back or removed: a path such
// as /dev/null or a device is left alone.
struct FileBefore {
    bool existed = false;
    bool regular = false;
    std::uintmax_t size = 0;
};

// The paths are UTF-8, also on Windows, where a plain std::string would be taken in the ANSI
// code page. A path that does not convert (Windows refuses invalid UTF-8) becomes the empty
// path, which names no file to restore.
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

// The error number of the step that just failed (errno is set by the C runtime on every
// platform); a failure without one still counts as a failure (-1).
int failedStepError() {
    return errno != 0 ? errno : -1;
}

} // namespace

int writeLine(const std::string& path, bool append, std::string_view text) {
    const std::filesystem::path filePath = fromUtf8(path);
    const FileBefore before = fileBefore(filePath);
    errno = 0;
    std::FILE* file = openFile(path.c_str(), append ? "a" : "w");
    if (file == nullptr) {
        return failedStepError();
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
    return error;
}

} // namespace quarn::windows
