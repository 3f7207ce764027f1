// The parts of Uart that do not touch the platform.
#include "uart.hpp"

#include <utility>

namespace quarn::platform {

const char* uartErrorName(std::uint8_t code) {
    constexpr const char* names[] = {
        "INVALID_BAUDRATE",
        "INVALID_DATA_BITS",
        "INVALID_STOP_BITS",
        "COULD_NOT_OPEN_DEVICE",
        "COULD_NOT_GET_COMM_STATE",
        "COULD_NOT_SET_COMM_STATE",
        "COULD_NOT_SET_COMM_TIMEOUTS",
        "WRITE_FAILED",
        "READ_FAILED",
        "CLOSED",
    };
    // Only codes below noError index the table; noError itself and anything above give "".
    return code < noError ? names[code] : "";
}

std::uint32_t baudRateOf(std::uint8_t selector) {
    // Selectors 0, 1, 3, 4, 5 and 9 name rates this port does not offer.
    constexpr std::uint32_t rates[] = {0, 0,    110,  0,    0,     0,     300,   600,   1200,
                                       0, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
    // Selectors past the table (17 and above) give 0, like the ones not offered; e.g. 15 gives
    // 57600.
    return selector < std::size(rates) ? rates[selector] : 0;
}

std::uint8_t lineSettingsError(std::uint8_t baud, std::uint8_t dataBits, std::uint8_t stopBits) {
    // The checks stop at the first failure, so a bad baud together with bad data bits reports only
    // INVALID_BAUDRATE.
    if (baudRateOf(baud) == 0) {
        return INVALID_BAUDRATE;
    }
    if (dataBits > 3) {
        return INVALID_DATA_BITS;
    }
    if (stopBits > 1) {
        return INVALID_STOP_BITS;
    }
    return noError;
}

// The moved-from port is left closed, so its destructor does not close the handle now held here.
Uart::Uart(Uart&& other) noexcept
    : DevicePort(other), handle(std::exchange(other.handle, nullHandle)) {}

Uart& Uart::operator=(Uart&& other) noexcept {
    if (this != &other) {
        // Closing first keeps the old handle from leaking; the self check keeps a port from
        // closing the handle it is about to take.
        close();
        handle = std::exchange(other.handle, nullHandle);
        error = other.error;
    }
    return *this;
}

Uart::~Uart() {
    close();
}

// close leaves error as it is, so the code set afterwards is what stays.
void Uart::fail(std::uint8_t code) {
    close();
    error = code;
}

} // namespace quarn::platform
