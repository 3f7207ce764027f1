#pragma once
// The program's arguments as UTF-8, per platform (arguments_posix.cpp, arguments_win32.cpp; the
// build picks one). On Windows they are taken as UTF-16 from the system, so that a path such as
// C:\Prüfdaten Süd\log.csv arrives whole whatever the ANSI code page.

#include <string>
#include <vector>

namespace quarn::cli {

// The arguments after the program's name, as main() got them.
std::vector<std::string> commandLineArguments(int argc, char** argv);

} // namespace quarn::cli
