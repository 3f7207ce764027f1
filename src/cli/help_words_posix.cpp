/*
 * Holds the POSIX wording for the port and stop placeholders that options.cpp fills into the
 * command help texts.
 */
#include "help_words.hpp"

namespace quarn::cli {

const std::string_view portWords =
    "the port as the window's port field takes it: a device path\n"
    "                  (/dev/ttyUSB0), a bare name (ttyUSB0), COMn, or tcp://HOST:PORT for a\n"
    "                  serial device server in raw mode";

const std::string_view stopWords = "Ctrl+C, SIGTERM";

} // namespace quarn::cli
