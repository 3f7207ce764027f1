#include "utf8_path.hpp"

namespace quarn::windows {

// File names are bytes here; UTF-8 passes through unchanged.
std::FILE* openForReading(const std::string& utf8Path) {
    return std::fopen(utf8Path.c_str(), "rb");
}

bool removeFile(const std::string& utf8Path) {
    return std::remove(utf8Path.c_str()) == 0;
}

} // namespace quarn::windows
