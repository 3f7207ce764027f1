#pragma once
// `ondrix --help`, per platform (usage_posix.cpp, usage_win32.cpp; the build picks one): on
// Linux the usage on stdout; on Windows, where the window program has no console to print to,
// the same in a message box titled "Ondrix".

namespace quarn::program {

void showUsage();

} // namespace quarn::program
