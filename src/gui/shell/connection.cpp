#include "connection.hpp"

#include "windows/uart.hpp"

namespace quarn::gui {

const char* statusText(std::uint8_t shownStatus, bool portOpen) {
    if (shownStatus < windows::noError) {
        return windows::uartErrorName(shownStatus);
    }
    return portOpen ? "CONNECTED" : "NOT_CONNECTED";
}

} // namespace quarn::gui
