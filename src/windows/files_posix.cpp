#include "files.hpp"

namespace quarn::windows {

// The file system takes the path's bytes as they are; UTF-8 names stay UTF-8.
std::FILE* openFile(const char* utf8Path, const char* mode) {
    return std::fopen(utf8Path, mode);
}

} // namespace quarn::windows
