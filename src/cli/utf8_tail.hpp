#pragma once
// Where UTF-8 text may be cut: a console that takes UTF-16 gets only whole sequences, the rest
// waits for the next write (console_win32.cpp).

#include <cstddef>
#include <string_view>

namespace quarn::cli {

// How many bytes at the end of `bytes` begin a UTF-8 sequence that has not arrived whole (0 to
// 3). A stray or bad byte counts as whole: it is shown as �.
inline std::size_t unfinishedUtf8Tail(std::string_view bytes) {
    for (std::size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
        const auto byte = static_cast<unsigned char>(bytes[bytes.size() - back]);
        if ((byte & 0xC0) == 0x80) {
            continue; // a continuation byte: its lead is further back
        }
        const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        return length > back ? back : 0;
    }
    return 0;
}

} // namespace quarn::cli
