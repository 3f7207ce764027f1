#include "connection.hpp"

#include "windows/uart.hpp"

namespace quarn::gui {

// The session opens the port with the device's line in the port's own selector numbers.
static_assert(polling::deviceLine.baud == windows::baud57600 &&
              polling::deviceLine.parity == windows::parityNone &&
              polling::deviceLine.dataBits == windows::dataBits8 &&
              polling::deviceLine.stopBits == windows::stopBits1);

const char* statusText(std::uint8_t shownStatus, bool portOpen) {
    if (shownStatus < windows::noError) {
        return windows::uartErrorName(shownStatus);
    }
    return portOpen ? "CONNECTED" : "NOT_CONNECTED";
}

} // namespace quarn::gui
