#pragma once
// The outcome of writing a file, as a value: written, or the error number the system gave, so
// that every message about a file that could not be written names the reason (a read-only
// folder, a full disk, a folder that does not exist).

#include <string>

namespace quarn::polling {

struct WriteResult {
    // 0: written. Otherwise the system's error number (errno, also on Windows through the C
    // runtime), or unknownWriteError when the system gave none.
    int error = 0;

    bool ok() const { return error == 0; }
    explicit operator bool() const { return ok(); }
};

// A write failed without an error number from the system.
inline constexpr int unknownWriteError = -1;

// The system's words for why the write failed ("No space left on device"); "" when written.
// Static text: nothing is allocated.
const char* writeFailureReason(WriteResult result);
// "Could not write: <path>\n<reason>": the text of every alert about a file not written.
std::string couldNotWriteText(const std::string& path, WriteResult result);

} // namespace quarn::polling
