#pragma once
// File names as the program holds them: UTF-8 text. On Windows the narrow C library calls take
// the ANSI code page instead, so a name with letters outside it ("Jürgen", "Süd") opens nothing
// there; these calls take the UTF-8 name on every system.

#include <cstdio>
#include <string>

namespace quarn::windows {

// Opens `utf8Path` for reading in binary mode; nullptr when it cannot be opened.
std::FILE* openForReading(const std::string& utf8Path);
// Removes the file; false when it could not be removed.
bool removeFile(const std::string& utf8Path);

} // namespace quarn::windows
