#include "console.hpp"

#include "utf8_tail.hpp"

#include <windows.h>

#include <io.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <streambuf>
#include <string_view>

namespace quarn::cli {

namespace {
volatile LONG stopSignal = 0;

BOOL WINAPI noteStop(DWORD) {
    InterlockedExchange(&stopSignal, 1);
    return TRUE;
}

// The stream buffer of std::cout or std::cerr while it goes to a console: the UTF-8 text is
// written as UTF-16 with WriteConsoleW, so the console shows it whatever its code page. A
// sequence cut between two writes is kept until its last byte comes. The stream gets its own
// buffer back when this one ends (at exit, before the streams' last flush).
class ConsoleBuffer : public std::streambuf {
public:
    ConsoleBuffer(std::ostream& stream, HANDLE console)
        : stream(stream), console(console), before(stream.rdbuf(this)) {
        setp(bytes, bytes + sizeof bytes);
    }
    ~ConsoleBuffer() override {
        sync();
        stream.rdbuf(before);
    }
    ConsoleBuffer(const ConsoleBuffer&) = delete;
    ConsoleBuffer& operator=(const ConsoleBuffer&) = delete;

protected:
    int_type overflow(int_type c) override {
        if (!writeWhole()) {
            return traits_type::eof();
        }
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }

    int sync() override { return writeWhole() ? 0 : -1; }

private:
    // Writes every whole sequence held and keeps an unfinished one at the front.
    bool writeWhole() {
        const auto held = static_cast<std::size_t>(pptr() - pbase());
        const std::size_t tail = unfinishedUtf8Tail(std::string_view(bytes, held));
        const std::size_t whole = held - tail;
        bool written = true;
        if (whole > 0) {
            // UTF-16 takes no more units than UTF-8 takes bytes.
            const int units = MultiByteToWideChar(CP_UTF8, 0, bytes, static_cast<int>(whole), wide,
                                                  static_cast<int>(sizeof bytes));
            for (int done = 0; done < units;) {
                DWORD count = 0;
                if (!WriteConsoleW(console, wide + done, static_cast<DWORD>(units - done), &count,
                                   nullptr) ||
                    count == 0) {
                    written = false;
                    break;
                }
                done += static_cast<int>(count);
            }
        }
        std::memmove(bytes, bytes + whole, tail);
        setp(bytes, bytes + sizeof bytes);
        pbump(static_cast<int>(tail));
        return written;
    }

    std::ostream& stream;
    HANDLE console;
    std::streambuf* before;
    char bytes[1024];
    wchar_t wide[sizeof bytes];
};

// True when `handle` is a console (GetConsoleMode fails on a file or a pipe).
bool isConsole(HANDLE handle) {
    DWORD mode = 0;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}
} // namespace

void waitForLine(int, double seconds) {
    if (seconds <= 0) {
        return;
    }
    // The serial port cannot be watched here: the wait is as short as the line needs
    // (platform::idleWaitSeconds), with the fine timer held by the caller.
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

// A file or a pipe keeps the stream's own buffer: the UTF-8 bytes go out unchanged.
void showTextWhole() {
    if (isConsole(GetStdHandle(STD_OUTPUT_HANDLE))) {
        static ConsoleBuffer out(std::cout, GetStdHandle(STD_OUTPUT_HANDLE));
        std::cout.setf(std::ios::unitbuf); // shown at once, as a terminal shows a line
    }
    if (isConsole(GetStdHandle(STD_ERROR_HANDLE))) {
        static ConsoleBuffer err(std::cerr, GetStdHandle(STD_ERROR_HANDLE));
    }
}

} // namespace quarn::cli
