/*
 * Prints ondrix's usage text, its two options and where to find more help to standard output, in a
 * single call.
 */
#include <cstdio>

#include "usage.hpp"

namespace quarn::program {

void showUsage() {
    // fputs adds no newline of its own, so the joined literal ends with one; adjacent string
    // literals join into one string at compile time.
    std::fputs(
        "Usage: ondrix [--fresh]\n"
        "\n"
        "Ondrix, the service and monitoring tool for grid-connected inverters: identifies the\n"
        "device, shows its live values, edits its parameters, logs to CSV and writes reports.\n"
        "\n"
        "Type the port into the window's port field, a serial port (/dev/ttyUSB0 or ttyUSB0)\n"
        "or a serial device server as tcp://HOST:PORT, and press Connect or Enter.\n"
        "\n"
        "  --fresh   start with the default settings and leave the settings file as it is\n"
        "  --help    show this text\n"
        "\n"
        "Without a window: ondrix-cli (ondrix-cli --help). More in the manual: man ondrix.\n",
        stdout);
}

} // namespace quarn::program
