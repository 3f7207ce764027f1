#include "console.hpp"

#include <windows.h>

#include <io.h>

#include <cstdio>

namespace quarn::cli {

namespace {
volatile LONG stopSignal = 0;

BOOL WINAPI noteStop(DWORD) {
    InterlockedExchange(&stopSignal, 1);
    return TRUE;
}
} // namespace

void waitForLine(int, double seconds) {
    if (seconds <= 0) {
        return;
    }
    // The serial port cannot be watched here: the wait is as short as the line needs
    // (windows::idleWaitSeconds), with the fine timer held by the caller.
    Sleep(static_cast<DWORD>(seconds * 1000.0));
}

bool stderrIsTerminal() {
    return _isatty(_fileno(stderr)) != 0;
}

void catchStopSignals() {
    SetConsoleCtrlHandler(noteStop, TRUE);
}

bool stopRequested() {
    return InterlockedCompareExchange(&stopSignal, 0, 0) != 0;
}

} // namespace quarn::cli
