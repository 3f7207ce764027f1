#include "files.hpp"

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <system_error>

namespace quarn::platform {

namespace {

// What a failed write has to restore. Only regular files are cut back or removed: a path such
// as /dev/null or a device is left alone.
struct FileBefore {
    bool existed = false;
    bool regular = false;
    std::uintmax_t size = 0;
};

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

std::filesystem::path pathOf(const std::string& utf8Path) {
    try {
        return std::filesystem::path(std::u8string(utf8Path.begin(), utf8Path.end()));
    } catch (...) {
        return {};
    }
}

std::string utf8Of(const std::filesystem::path& path) {
    try {
        const std::u8string name = path.u8string();
        return std::string(name.begin(), name.end());
    } catch (...) {
        return {};
    }
}

std::FILE* openForReading(const std::string& utf8Path) {
    return openFile(utf8Path.c_str(), "rb");
}

bool removeFile(const std::string& utf8Path) {
    const std::filesystem::path path = pathOf(utf8Path);
    std::error_code error;
    // A folder is not a file: std::remove would take an empty one along.
    return !path.empty() && !std::filesystem::is_directory(path, error) &&
           std::filesystem::remove(path, error) && !error;
}

std::string folderOf(const std::string& utf8Path) {
    return utf8Of(pathOf(utf8Path).parent_path());
}

bool isFolder(const std::string& utf8Path) {
    const std::filesystem::path path = pathOf(utf8Path);
    std::error_code error;
    return !path.empty() && std::filesystem::is_directory(path, error);
}

std::string workingFolder() {
    std::error_code error;
    const std::filesystem::path working = std::filesystem::current_path(error);
    return error ? std::string() : utf8Of(working);
}

bool isWritableFolder(const std::string& utf8Path) {
    if (!isFolder(utf8Path)) {
        return false;
    }
    // Appending leaves a file of that name alone should one be there.
    const std::string probe = utf8Of(pathOf(utf8Path) / ".ondrix-write-probe");
    std::FILE* file = openFile(probe.c_str(), "ab");
    if (file == nullptr) {
        return false;
    }
    std::fclose(file);
    removeFile(probe);
    return true;
}

int writeLine(const std::string& path, bool append, std::string_view text) {
    const std::filesystem::path filePath = pathOf(path);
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

} // namespace quarn::platform
