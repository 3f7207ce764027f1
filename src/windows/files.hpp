#pragma once
// Files named by UTF-8 paths, as the program's dialogs and settings give them on every system.

#include <cstdio>
#include <string>
#include <string_view>

namespace quarn::windows {

// std::fopen for a UTF-8 path: on Windows the path and mode reach _wfopen as UTF-16, so that
// names beyond the ANSI code page open the file they name; elsewhere the bytes go to fopen as
// they are. Null when the file does not open, or the path is not UTF-8 (Windows).
std::FILE* openFile(const char* utf8Path, const char* mode);

// Appends `text` and one line feed to the file at `path`, then closes it. With `append` false the
// file is created or emptied first. 0 only when the file was opened and every byte was written
// and flushed; otherwise the error number the system (the C runtime's errno) gave for the first
// step that failed, or -1 when it gave none. A line is written whole or not at all: when the write
// fails (a full disk), an appended file is cut back to its length before the call, and a file the
// call created or emptied is removed, so no partial line and no empty file stay behind.
int writeLine(const std::string& path, bool append, std::string_view text);

} // namespace quarn::windows
