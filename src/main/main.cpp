#include "gui/shell/ondrix.hpp"
#include "windows/time.hpp"
#include "windows/uart.hpp"

int main(int, char**) {
    auto* window = new quarn::gui::Ondrix<quarn::windows::Uart, quarn::windows::Time>("COM1");
    window->run();
    delete window;
    return 0;
}
