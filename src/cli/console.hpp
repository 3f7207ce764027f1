#pragma once
// What ondrix-cli needs of the console and the clock between passes, per platform
// (console_posix.cpp, console_win32.cpp; the build picks one).

#include <cstdint>

namespace quarn::cli {

// Waits up to `seconds` for a byte on `descriptor` (-1: none to watch), for an interruption
// (SIGINT, SIGTERM, Ctrl+C) or for the time to pass.
void waitForLine(int descriptor, double seconds);

// True when stderr is a terminal (a person watches it).
bool stderrIsTerminal();

// From now on SIGINT and SIGTERM (Ctrl+C, Ctrl+Break and closing the console on Windows) only
// note that the program is to stop; stopRequested() tells.
void catchStopSignals();
bool stopRequested();

// From now on std::cout and std::cerr show every letter of their UTF-8 text: on Windows a
// console gets it as UTF-16 (°C, ΔV whatever the console's code page), a file or a pipe the
// UTF-8 bytes unchanged; elsewhere the bytes go out as they are.
void showTextWhole();

} // namespace quarn::cli
