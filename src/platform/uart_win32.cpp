// Uart over the Win32 serial calls: a synchronous handle with exclusive access and read
// time-outs that make ReadFile return at once with whatever has arrived.
#include "uart.hpp"

#include <string>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace quarn::platform {

namespace {

// "COM1" to "COM9" open under their plain names, "COM10" and above only under the device
// namespace, so every "COMn" is opened as \\.\COMn. Any other name is used as typed.
std::string deviceName(std::string_view portName) {
    const bool com = portName.size() > 3 && (portName[0] == 'C' || portName[0] == 'c') &&
                     (portName[1] == 'O' || portName[1] == 'o') &&
                     (portName[2] == 'M' || portName[2] == 'm') &&
                     portName.find_first_not_of("0123456789", 3) == std::string_view::npos;
    return com ? "\\\\.\\" + std::string(portName) : std::string(portName);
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

    // Share mode 0 gives exclusive access.
    const std::string name = deviceName(portName);
    HANDLE h = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        port.error = COULD_NOT_OPEN_DEVICE;
        return port;
    }

    DCB dcb{};
    dcb.DCBlength = sizeof(DCB); // 28
    if (!GetCommState(h, &dcb)) {
        CloseHandle(h);
        port.error = COULD_NOT_GET_COMM_STATE;
        return port;
    }
    // Only these four fields change; flags and characters stay as the port had them.
    dcb.BaudRate = rate;
    dcb.ByteSize = static_cast<BYTE>(dataBits + 5);
    dcb.Parity = parity == 0 ? EVENPARITY : parity == 1 ? ODDPARITY : NOPARITY;
    dcb.StopBits = static_cast<BYTE>(stopBits * 2); // ONESTOPBIT 0 or TWOSTOPBITS 2
    if (!SetCommState(h, &dcb)) {
        CloseHandle(h);
        port.error = COULD_NOT_SET_COMM_STATE;
        return port;
    }

    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD; // return at once with what is already received
    timeouts.ReadTotalTimeoutMultiplier = 0;
    timeouts.ReadTotalTimeoutConstant = 0;
    timeouts.WriteTotalTimeoutMultiplier = 0;
    timeouts.WriteTotalTimeoutConstant = 0;
    if (!SetCommTimeouts(h, &timeouts)) {
        CloseHandle(h);
        port.error = COULD_NOT_SET_COMM_TIMEOUTS;
        return port;
    }

    port.handle = h;
    port.error = noError;
    return port;
}

bool Uart::write(std::uint8_t byte) {
    if (handle == nullHandle) {
        return false;
    }
    DWORD written = 0;
    if (WriteFile(handle, &byte, 1, &written, nullptr)) {
        return written == 1;
    }
    if (GetLastError() == ERROR_IO_PENDING) {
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
    DWORD count = 0;
    if (ReadFile(handle, &byte, 1, &count, nullptr)) {
        if (count == 1) {
            return byte;
        }
        return std::nullopt;
    }
    if (GetLastError() == ERROR_IO_PENDING) {
        return std::nullopt;
    }
    fail(READ_FAILED);
    return std::nullopt;
}

int Uart::readableDescriptor() const {
    return -1;
}

void Uart::close() {
    if (handle != nullHandle) {
        CloseHandle(handle);
        handle = nullHandle;
    }
}

} // namespace quarn::platform
