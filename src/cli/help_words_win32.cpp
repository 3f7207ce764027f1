#include "help_words.hpp"

namespace quarn::cli {

const std::string_view portWords =
    "the port as the window's port field takes it: a COM port as the\n"
    "                  Device Manager names it (COM3, COM12), or tcp://HOST:PORT for a serial\n"
    "                  device server in raw mode";

// The console's Ctrl+C and Ctrl+Break; Windows has no SIGTERM to send.
const std::string_view stopWords = "Ctrl+C or Ctrl+Break";

} // namespace quarn::cli
