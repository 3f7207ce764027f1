#pragma once
// One open serial port that moves single bytes without ever waiting for the line. Failures are
// kept in `error`, never thrown. uart_posix.cpp (termios) and uart_win32.cpp (Win32 serial
// calls) implement this header; the build picks one.

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/device_port.hpp"

namespace quarn::platform {

#if defined(_WIN32)
using NativeHandle = void*; // HANDLE
inline constexpr NativeHandle nullHandle = nullptr;
#else
using NativeHandle = int; // file descriptor
inline constexpr NativeHandle nullHandle = -1;
#endif

// Error codes; the connection panel shows uartErrorName(code) for codes below 10.
enum UartError : std::uint8_t {
    INVALID_BAUDRATE = 0,
    INVALID_DATA_BITS = 1,
    INVALID_STOP_BITS = 2,
    COULD_NOT_OPEN_DEVICE = 3,
    COULD_NOT_GET_COMM_STATE = 4,
    COULD_NOT_SET_COMM_STATE = 5,
    COULD_NOT_SET_COMM_TIMEOUTS = 6,
    WRITE_FAILED = 7,
    READ_FAILED = 8,
    CLOSED = 9,
};
// The error of a port that has not failed.
inline constexpr std::uint8_t noError = noPortError;

// The name of an error code 0..9, spelled as the enumeration; "" for 10 and above.
const char* uartErrorName(std::uint8_t code);

// Selector numbers taken by open (the values the program uses are given as defaults).
inline constexpr std::uint8_t baud57600 = 15;
inline constexpr std::uint8_t parityNone = 2;
inline constexpr std::uint8_t dataBits8 = 3;
inline constexpr std::uint8_t stopBits1 = 0;

// The rate of a baud selector (2 = 110 ... 16 = 115200); 0 for a selector that is not offered.
std::uint32_t baudRateOf(std::uint8_t selector);
// The checks open makes before it touches the port, in its order: INVALID_BAUDRATE,
// INVALID_DATA_BITS or INVALID_STOP_BITS for the first selector out of range, else noError.
std::uint8_t lineSettingsError(std::uint8_t baud, std::uint8_t dataBits, std::uint8_t stopBits);

class Uart : public DevicePort {
public:
    NativeHandle handle = nullHandle;

    Uart() = default;
    Uart(Uart&& other) noexcept;
    Uart& operator=(Uart&& other) noexcept;
    Uart(const Uart&) = delete;
    Uart& operator=(const Uart&) = delete;
    ~Uart() override;

    // Opens `portName` with the selected line settings, exclusively. On success the result
    // holds the handle and error 10; otherwise a null handle and the error code. The checks run
    // in this order: baud, data bits, stop bits, open, read settings, set settings, time-outs.
    //   parity: 0 even, 1 odd, anything else none; dataBits: 0..3 for 5..8; stopBits: 0 one, 1 two
    static Uart open(std::string_view portName, std::uint8_t baud, std::uint8_t parity,
                     std::uint8_t dataBits, std::uint8_t stopBits);

    // True only when exactly one byte was handed to the port. A pending write returns false and
    // keeps the port open; any other failure closes it with WRITE_FAILED. Closed port: false.
    bool write(std::uint8_t byte) override;

    // One byte when one was waiting; nothing when none was or the read failed. A failure other
    // than "nothing yet" (including a hang-up) closes the port with READ_FAILED. Closed port:
    // nothing, no change.
    std::optional<std::uint8_t> read() override;

    // Closes the handle, if any; leaves `error` as it is.
    void close() override;

    bool isOpen() const override { return handle != nullHandle; }

    // The file descriptor that the event loop can watch for a byte to read while the port is
    // open (POSIX); -1 while closed, and always on Windows, whose event loop cannot watch a
    // serial port.
    int readableDescriptor() const override;

private:
    void fail(std::uint8_t code);
};
} // namespace quarn::platform
