#pragma once
// The serial ports present on this PC, for the drop-down of the port field. The lists are made
// by plain functions over a view of the system, so that they can be checked against a made-up
// device tree or registry answer; serial_ports_posix.cpp and serial_ports_win32.cpp hold the
// real system access, and the build picks one.

#include <string>
#include <vector>

namespace quarn::platform {

struct SerialPort {
    std::string name;  // what goes into the port field: a name Uart::open accepts
    std::string label; // what the drop-down shows
    friend bool operator==(const SerialPort&, const SerialPort&) = default;
};

// The parts of a POSIX device tree the listing looks at. Paths are absolute.
class DeviceFiles {
public:
    virtual ~DeviceFiles() = default;
    // The entry names of a directory, without "." and "..", in any order; none when the
    // directory is missing or cannot be read.
    virtual std::vector<std::string> names(const std::string& directory) const = 0;
    // The absolute path a symbolic link finally leads to; "" when `path` is no symbolic link or
    // its target does not exist.
    virtual std::string linkTarget(const std::string& path) const = 0;
    // The serial driver of the node reports a UART behind it. Most ttyS nodes exist whether or
    // not the hardware does; their driver then reports the port type as unknown.
    virtual bool hasUart(const std::string& path) const = 0;
    // The node is the terminal side of a pseudo-terminal.
    virtual bool isPseudoTerminal(const std::string& path) const = 0;
};

// Where a simulated device leaves its symbolic link to a pseudo-terminal: the links in
// `directory` whose names begin with `prefix`.
struct SimulatorLinks {
    std::string directory;
    std::string prefix;
};
inline const SimulatorLinks simulatorLinks{"/tmp", "ondrix-sim"};

// The ports of a POSIX device tree, in this order: the stable names under /dev/serial/by-id
// (shown with the device they lead to), /dev/ttyUSB*, /dev/ttyACM*, the /dev/ttyS* nodes with a
// UART, and the simulator links that lead to a pseudo-terminal. Within a group, by name, with
// numbers in numeric order (ttyUSB2 before ttyUSB10).
std::vector<SerialPort> listPosixPorts(const DeviceFiles& files, const SimulatorLinks& links);

// The ports of the Windows serial-port list (the value data of HARDWARE\DEVICEMAP\SERIALCOMM,
// such as "COM3"): COM ports by number, then other names in order, each once. Every COM port
// keeps its plain name, which Uart::open opens through the device namespace; other device
// names are opened by CreateFileA only in the form \\.\CNCA0, so those get that form while
// the drop-down shows the plain name.
std::vector<SerialPort> listWindowsPorts(const std::vector<std::string>& registryNames);

// The ports present on this PC now (the platform's file).
std::vector<SerialPort> presentSerialPorts();

// The real device tree (POSIX only).
const DeviceFiles& systemDeviceFiles();

} // namespace quarn::platform
