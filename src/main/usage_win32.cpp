/*
 * Shows ondrix.exe's usage text, options and where to find more help in one FLTK message box.
 */
#include <FL/fl_ask.H>

#include "usage.hpp"

namespace quarn::program {

void showUsage() {
    // fl_message_title names only the next box; main calls this before setting the default title.
    fl_message_title("Ondrix");
    // The text goes in as the argument of a "%s" format, so any percent sign in it prints as it
    // stands.
    fl_message(
        "%s",
        "Usage: ondrix.exe [--fresh]\n"
        "\n"
        "Ondrix, the service and monitoring tool for grid-connected inverters: identifies the\n"
        "device, shows its live values, edits its parameters, logs to CSV and writes reports.\n"
        "\n"
        "Type the port into the window's port field, a serial port (COM3) or a serial device\n"
        "server as tcp://HOST:PORT, and press Connect or Enter.\n"
        "\n"
        "  --fresh   start with the default settings and leave the settings file as it is\n"
        "  --help    show this text\n"
        "\n"
        "Without a window: ondrix-cli.exe (ondrix-cli.exe --help in a console). More in the\n"
        "README beside the program.\n");
}

} // namespace quarn::program
