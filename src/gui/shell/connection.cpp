#include "connection.hpp"

#include <algorithm>

#include <FL/fl_draw.H>

#include "windows/uart.hpp"

namespace quarn::gui {

// The session opens the port with the device's line in the port's own selector numbers.
static_assert(polling::deviceLine.baud == windows::baud57600 &&
              polling::deviceLine.parity == windows::parityNone &&
              polling::deviceLine.dataBits == windows::dataBits8 &&
              polling::deviceLine.stopBits == windows::stopBits1);

void StatusBox::showSilence(std::int64_t seconds) {
    seconds = seconds < 0 ? -1 : seconds;
    if (seconds == shownSeconds) {
        return;
    }
    if (shownSeconds < 0) {
        usualColour = color();
    }
    shownSeconds = seconds;
    if (seconds < 0) {
        noteText[0] = '\0';
        color(usualColour);
    } else {
        std::snprintf(noteText.data(), noteText.size(), "no answer for %lld s",
                      static_cast<long long>(seconds));
        color(silentColour);
    }
    redraw();
}

void StatusBox::draw() {
    if (noteText[0] == '\0') {
        Fl_Box::draw();
        return;
    }
    // The status in the upper part, the note below it in smaller letters.
    draw_box();
    const int upper = h() * 3 / 5;
    draw_label(x(), y(), w(), upper, FL_ALIGN_CENTER | FL_ALIGN_BOTTOM | FL_ALIGN_INSIDE);
    fl_font(labelfont(), std::max(8, labelsize() - 2));
    fl_color(active_r() ? labelcolor() : fl_inactive(labelcolor()));
    fl_draw(noteText.data(), x(), y() + upper, w(), h() - upper - Fl::box_dh(box()) / 2,
            FL_ALIGN_CENTER | FL_ALIGN_TOP | FL_ALIGN_INSIDE);
}

const char* statusText(std::uint8_t shownStatus, bool portOpen) {
    if (shownStatus < windows::noError) {
        return windows::uartErrorName(shownStatus);
    }
    return portOpen ? "CONNECTED" : "NOT_CONNECTED";
}

} // namespace quarn::gui
