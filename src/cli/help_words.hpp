#pragma once
// The words of ondrix-cli's help that differ by platform (help_words_posix.cpp,
// help_words_win32.cpp; the build picks one). The help texts hold placeholders for them, {port}
// and {stop}, which options.cpp fills: the help stays one table for every platform.

#include <string_view>

namespace quarn::cli {

// What --port takes, after "  --port PORT     ": its lines wrapped and indented to that column.
extern const std::string_view portWords;

// How a run is interrupted, within parentheses: "Ctrl+C, SIGTERM".
extern const std::string_view stopWords;

} // namespace quarn::cli
