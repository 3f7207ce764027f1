// Uart over POSIX termios: raw mode at the selected rate, non-blocking single-byte reads and
// writes, exclusive access (TIOCEXCL and a non-blocking flock, both released on close).
//
// Port names: a name containing '/' is a path. "COMn" (n = 1, 2, ...) is the n-th on-board
// serial port, /dev/ttyS(n-1), so the default "COM1" means /dev/ttyS0. Any other bare name is
// looked up under /dev/, so "ttyUSB0" opens /dev/ttyUSB0.
#include "uart.hpp"

#include <cerrno>
#include <cstdio>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace quarn::platform {
namespace {

std::string devicePath(std::string_view name) {
    if (name.find('/') != std::string_view::npos) {
        return std::string(name);
    }
    if (name.size() > 3 && name.substr(0, 3) == "COM" &&
        name.find_first_not_of("0123456789", 3) == std::string_view::npos && name.size() < 8) {
        const unsigned long number = std::stoul(std::string(name.substr(3)));
        if (number >= 1) {
            return "/dev/ttyS" + std::to_string(number - 1);
        }
    }
    return "/dev/" + std::string(name);
}

speed_t speedOf(std::uint32_t rate) {
    switch (rate) {
    case 110:
        return B110;
    case 300:
        return B300;
    case 600:
        return B600;
    case 1200:
        return B1200;
    case 2400:
        return B2400;
    case 4800:
        return B4800;
    case 9600:
        return B9600;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    default:
        return B115200;
    }
}

void closeDescriptor(int fd) {
    ::ioctl(fd, TIOCNXCL); // the exclusive flag belongs to the tty, not to this descriptor
    ::close(fd);           // also releases the flock
}

bool isPending(int err) {
    return err == EAGAIN || err == EWOULDBLOCK || err == EINTR;
}

} // namespace

Uart Uart::open(std::string_view portName, std::uint8_t baud, std::uint8_t parity,
                std::uint8_t dataBits, std::uint8_t stopBits) {
    Uart port;
    port.error = lineSettingsError(baud, dataBits, stopBits);
    if (port.error != noError) {
        return port;
    }
    const std::uint32_t rate = baudRateOf(baud);

    const std::string path = devicePath(portName);
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        port.error = COULD_NOT_OPEN_DEVICE;
        return port;
    }
    // Exclusive like a Windows share mode 0: TIOCEXCL does not stop root, so a non-blocking
    // flock is held too; a port that another program holds is "could not open".
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        port.error = COULD_NOT_OPEN_DEVICE;
        return port;
    }
    termios settings{};
    if (::tcgetattr(fd, &settings) != 0) {
        // Not a terminal: its settings cannot be read, as GetCommState fails on a plain file.
        ::close(fd);
        port.error = COULD_NOT_GET_COMM_STATE;
        return port;
    }
    if (::ioctl(fd, TIOCEXCL) != 0) {
        ::close(fd);
        port.error = COULD_NOT_OPEN_DEVICE;
        return port;
    }
    ::cfmakeraw(&settings);
    settings.c_cflag |= CLOCAL | CREAD;
    settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    constexpr tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
    settings.c_cflag |= sizes[dataBits];
    if (parity == 0) {
        settings.c_cflag |= PARENB;
    } else if (parity == 1) {
        settings.c_cflag |= PARENB | PARODD;
    }
    if (stopBits == 1) {
        settings.c_cflag |= CSTOPB;
    }
    settings.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    const speed_t speed = speedOf(rate);
    termios applied{};
    if (::cfsetispeed(&settings, speed) != 0 || ::cfsetospeed(&settings, speed) != 0 ||
        ::tcsetattr(fd, TCSANOW, &settings) != 0 || ::tcgetattr(fd, &applied) != 0 ||
        ::cfgetospeed(&applied) != speed) {
        closeDescriptor(fd);
        port.error = COULD_NOT_SET_COMM_STATE;
        return port;
    }

    // Reads return at once: O_NONBLOCK makes "nothing yet" EAGAIN. VMIN is 1, not 0: with
    // VMIN = VTIME = 0 Linux answers "nothing yet" with 0, the same value as a hang-up.
    applied.c_cc[VMIN] = 1;
    applied.c_cc[VTIME] = 0;
    if (::tcsetattr(fd, TCSANOW, &applied) != 0) {
        closeDescriptor(fd);
        port.error = COULD_NOT_SET_COMM_TIMEOUTS;
        return port;
    }

    port.handle = fd;
    port.error = noError;
    return port;
}

bool Uart::write(std::uint8_t byte) {
    if (handle == nullHandle) {
        return false;
    }
    const ssize_t written = ::write(handle, &byte, 1);
    if (written == 1) {
        return true;
    }
    if (written == 0 || isPending(errno)) {
        return false; // the caller tries the same byte again later
    }
    fail(WRITE_FAILED);
    return false;
}

std::optional<std::uint8_t> Uart::read() {
    if (handle == nullHandle) {
        return std::nullopt;
    }
    std::uint8_t byte = 0;
    const ssize_t count = ::read(handle, &byte, 1);
    if (count == 1) {
        return byte;
    }
    if (count < 0 && isPending(errno)) {
        return std::nullopt;
    }
    // 0 on a non-blocking port is a hang-up, as are EIO and ENXIO.
    fail(READ_FAILED);
    return std::nullopt;
}

int Uart::readableDescriptor() const {
    return handle;
}

void Uart::close() {
    if (handle != nullHandle) {
        closeDescriptor(handle);
        handle = nullHandle;
    }
}

} // namespace quarn::platform
