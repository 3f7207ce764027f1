/*
 * Builds the port drop-down from a view of the system. listPosixPorts asks a DeviceFiles for
 * directory entries, link targets and node kinds and appends each group in turn. listWindowsPorts
 * tidies registry strings, puts COM ports in numeric order and sorts the other names. Both use
 * numberAfter, which reads a name's number so that ttyUSB2 sorts before ttyUSB10.
 */
#include "serial_ports.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

namespace quarn::platform {
namespace {

// The number after `prefix` when the rest of `name` is 1 to 9 decimal digits.
std::optional<std::uint32_t> numberAfter(std::string_view name, std::string_view prefix) {
    // At most 9 digits keep the number below 999,999,999, inside uint32_t. A name that is only the
    // prefix yields nothing.
    if (name.size() <= prefix.size() || name.size() > prefix.size() + 9 ||
        name.substr(0, prefix.size()) != prefix) {
        return std::nullopt;
    }
    std::uint32_t number = 0;
    for (const char c : name.substr(prefix.size())) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        // "ttyUSB12" gives 1, then 1*10+2 = 12.
        number = number * 10 + static_cast<std::uint32_t>(c - '0');
    }
    return number;
}

// The numbered nodes prefix0, prefix1, ... among `names`, in numeric order.
std::vector<std::pair<std::uint32_t, std::string>> numbered(const std::vector<std::string>& names,
                                                            std::string_view prefix) {
    std::vector<std::pair<std::uint32_t, std::string>> found;
    for (const std::string& name : names) {
        if (const auto number = numberAfter(name, prefix)) {
            found.emplace_back(*number, name);
        }
    }
    // Pairs sort by number first, then by name. So "ttyS01" and "ttyS1", both 1, stay apart and in
    // a fixed order.
    std::sort(found.begin(), found.end());
    return found;
}

std::vector<std::string> sortedNames(const DeviceFiles& files, const std::string& directory) {
    std::vector<std::string> names = files.names(directory);
    std::sort(names.begin(), names.end());
    return names;
}

bool isAsciiUpperOf(char c, char upper) {
    // Gives the ASCII lowercase of `upper`, so 'C' also matches 'c'.
    return c == upper || c == upper - 'A' + 'a';
}

// The number of "COMn" (any case, n from 1), or nothing.
std::optional<std::uint32_t> comNumber(std::string_view name) {
    if (name.size() < 4 || !isAsciiUpperOf(name[0], 'C') || !isAsciiUpperOf(name[1], 'O') ||
        !isAsciiUpperOf(name[2], 'M')) {
        return std::nullopt;
    }
    // The prefix is cut from the name itself, so "com3" and "Com3" match as well. "COM0" fails on
    // the zero number, and "COM07" fails on its leading zero.
    const auto number = numberAfter(name, name.substr(0, 3));
    if (!number || *number == 0 || name[3] == '0') {
        return std::nullopt;
    }
    return number;
}

} // namespace

std::vector<SerialPort> listPosixPorts(const DeviceFiles& files, const SimulatorLinks& links) {
    std::vector<SerialPort> ports;

    const std::string byId = "/dev/serial/by-id";
    for (const std::string& name : sortedNames(files, byId)) {
        const std::string path = byId + "/" + name;
        const std::string target = files.linkTarget(path);
        // A link whose target is missing is left out.
        if (!target.empty()) {
            ports.push_back({path, path + " -> " + target});
        }
    }

    // /dev is read once and used by both groups below.
    const std::vector<std::string> dev = files.names("/dev");
    for (const std::string_view prefix : {"ttyUSB", "ttyACM"}) {
        for (const auto& node : numbered(dev, prefix)) {
            const std::string path = "/dev/" + node.second;
            ports.push_back({path, path});
        }
    }
    for (const auto& node : numbered(dev, "ttyS")) {
        const std::string path = "/dev/" + node.second;
        if (files.hasUart(path)) {
            ports.push_back({path, path});
        }
    }

    for (const std::string& name : sortedNames(files, links.directory)) {
        // Only names starting with the prefix are kept; a name shorter than the prefix never
        // matches.
        if (name.compare(0, links.prefix.size(), links.prefix) != 0) {
            continue;
        }
        const std::string path = links.directory + "/" + name;
        const std::string target = files.linkTarget(path);
        // A link is listed only when it leads to a pseudo-terminal.
        if (!target.empty() && files.isPseudoTerminal(target)) {
            ports.push_back({path, path + " -> " + target});
        }
    }
    return ports;
}

std::vector<SerialPort> listWindowsPorts(const std::vector<std::string>& registryNames) {
    std::vector<std::pair<std::uint32_t, std::string>> com;
    std::vector<std::string> other;
    for (std::string name : registryNames) {
        // Registry strings may carry their closing NULs and stray spaces.
        const auto end = name.find_last_not_of(std::string_view("\0 ", 2));
        // A name made only of NULs and spaces gives npos, so it is emptied and skipped.
        name.erase(end == std::string::npos ? 0 : end + 1);
        if (name.empty()) {
            continue;
        }
        if (const auto number = comNumber(name)) {
            // The name is rebuilt as "COM" plus the number, so "com3" and "COM3" become equal and
            // the unique step below keeps one of them.
            com.emplace_back(*number, "COM" + std::to_string(*number));
        } else {
            other.push_back(name);
        }
    }
    std::sort(com.begin(), com.end());
    com.erase(std::unique(com.begin(), com.end()), com.end());
    std::sort(other.begin(), other.end());
    other.erase(std::unique(other.begin(), other.end()), other.end());

    std::vector<SerialPort> ports;
    for (const auto& port : com) {
        ports.push_back({port.second, port.second});
    }
    for (const std::string& name : other) {
        ports.push_back({"\\\\.\\" + name, name});
    }
    return ports;
}

} // namespace quarn::platform
