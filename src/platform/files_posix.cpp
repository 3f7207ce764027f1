#include "files.hpp"

#include <cstdlib>

namespace quarn::platform {

// The file system takes the path's bytes as they are; UTF-8 names stay UTF-8.
std::FILE* openFile(const char* utf8Path, const char* mode) {
    return std::fopen(utf8Path, mode);
}

std::string documentsFolder() {
    const char* home = std::getenv("HOME");
    return home != nullptr && isFolder(home) ? std::string(home) : std::string();
}

} // namespace quarn::platform
