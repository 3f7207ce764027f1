#pragma once
// Files named by UTF-8 paths, as the program's dialogs and settings give them on every system.
// On Windows the narrow C library and std::filesystem::path(std::string) take the ANSI code page
// instead, so a name with letters outside it ("Jürgen", "WR_Süd_1") would open, remove or name
// another file there, or none; every file the program opens, reads, removes or takes the folder
// of goes through these calls instead.

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace quarn::platform {

// std::fopen for a UTF-8 path: on Windows the path and mode reach _wfopen as UTF-16, so that
// names beyond the ANSI code page open the file they name; elsewhere the bytes go to fopen as
// they are. Null when the file does not open, or the path is not UTF-8 (Windows).
std::FILE* openFile(const char* utf8Path, const char* mode);
// Opens `utf8Path` for reading in binary mode; nullptr when it cannot be opened.
std::FILE* openForReading(const std::string& utf8Path);
// Removes the file; false when it could not be removed, there was none, or it is a folder.
bool removeFile(const std::string& utf8Path);

// The path a UTF-8 name means, for std::filesystem; the empty path when the name is not UTF-8
// (Windows refuses it).
std::filesystem::path pathOf(const std::string& utf8Path);
// A path's name as UTF-8; "" when it has none (a name Windows holds that is not UTF-16).
std::string utf8Of(const std::filesystem::path& path);
// The folder that holds `utf8Path` ("" for a bare file name).
std::string folderOf(const std::string& utf8Path);
// True when `utf8Path` names an existing folder.
bool isFolder(const std::string& utf8Path);
// The program's working folder; "" when the system does not tell it.
std::string workingFolder();
// The user's own folder for documents: on Windows "Documents" (the shell's known folder), on
// Linux the home folder; "" when the system does not tell it.
std::string documentsFolder();
// True when a file can be created in the folder `utf8Path` (a file is made there and removed
// again: the only test that holds for every system's rights, the read-only Program Files of a
// normal user included).
bool isWritableFolder(const std::string& utf8Path);

// Appends `text` and one line feed to the file at `path`, then closes it. With `append` false the
// file is created or emptied first. 0 only when the file was opened and every byte was written
// and flushed; otherwise the error number the system (the C runtime's errno) gave for the first
// step that failed, or -1 when it gave none. A line is written whole or not at all: when the write
// fails (a full disk), an appended file is cut back to its length before the call, and a file the
// call created or emptied is removed, so no partial line and no empty file stay behind.
int writeLine(const std::string& path, bool append, std::string_view text);

} // namespace quarn::platform
