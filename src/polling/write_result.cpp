#include "write_result.hpp"

#include <cstring>

namespace quarn::polling {

const char* writeFailureReason(WriteResult result) {
    if (result.ok()) {
        return "";
    }
    if (result.error == unknownWriteError) {
        return "the system gave no reason";
    }
    // The C runtime's text, in the words the user's system uses for it.
    const char* text = std::strerror(result.error);
    return text != nullptr && *text != '\0' ? text : "an error the system did not name";
}

std::string couldNotWriteText(const std::string& path, WriteResult result) {
    return "Could not write: " + path + "\n" + writeFailureReason(result);
}

} // namespace quarn::polling
