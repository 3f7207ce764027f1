// The device tree of this machine for the port listing: directory entries, symbolic links, the
// serial driver's port type and the pseudo-terminal device numbers.
#include "serial_ports.hpp"

#include <climits>
#include <cstdlib>
#include <fstream>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace quarn::platform {
namespace {

// The terminal sides of Unix98 pseudo-terminals use majors 136 to 143.
constexpr unsigned firstPtyMajor = 136;
constexpr unsigned lastPtyMajor = 143;

class SystemDeviceFiles final : public DeviceFiles {
public:
    std::vector<std::string> names(const std::string& directory) const override {
        std::vector<std::string> found;
        DIR* dir = ::opendir(directory.c_str());
        if (dir == nullptr) {
            return found;
        }
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") {
                found.push_back(name);
            }
        }
        ::closedir(dir);
        return found;
    }

    std::string linkTarget(const std::string& path) const override {
        struct stat link {};
        if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) {
            return "";
        }
        char resolved[PATH_MAX];
        return ::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : "";
    }

    // Asks the driver (TIOCGSERIAL). Opening does not wait for a carrier (O_NONBLOCK) and does
    // not make the port our controlling terminal. A node we may not open, or one held
    // exclusively by another program, is judged by the type the kernel publishes in sysfs.
    bool hasUart(const std::string& path) const override {
        const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            serial_struct info{};
            const int asked = ::ioctl(fd, TIOCGSERIAL, &info);
            ::close(fd);
            if (asked == 0) {
                return info.type != PORT_UNKNOWN;
            }
            return false;
        }
        const std::string::size_type slash = path.rfind('/');
        std::ifstream published("/sys/class/tty/" + path.substr(slash + 1) + "/type");
        int type = PORT_UNKNOWN;
        return published >> type && type != PORT_UNKNOWN;
    }

    bool isPseudoTerminal(const std::string& path) const override {
        struct stat node {};
        if (::stat(path.c_str(), &node) != 0 || !S_ISCHR(node.st_mode)) {
            return false;
        }
        const unsigned major = ::major(node.st_rdev);
        return major >= firstPtyMajor && major <= lastPtyMajor;
    }
};

} // namespace

const DeviceFiles& systemDeviceFiles() {
    static const SystemDeviceFiles files;
    return files;
}

std::vector<SerialPort> presentSerialPorts() {
    return listPosixPorts(systemDeviceFiles(), simulatorLinks);
}

} // namespace quarn::platform
