/*
 * Implements the status box's second line and the text helpers of the connection panel. StatusBox
 * records which note it shows, with its seconds and reason, and skips the repaint when a call
 * changes none of them. It saves the box's usual colour when a first note appears and restores it
 * when the note is cleared. draw splits the box into the status label above and the smaller note
 * below.
 */
#include "connection.hpp"

#include <algorithm>
#include <cstring>

#include <FL/Fl.H>
#include <FL/fl_draw.H>

#include "platform/uart.hpp"

namespace quarn::gui {

// The session opens the port with the device's line in the port's own selector numbers.
static_assert(polling::deviceLine.baud == platform::baud57600 &&
              polling::deviceLine.parity == platform::parityNone &&
              polling::deviceLine.dataBits == platform::dataBits8 &&
              polling::deviceLine.stopBits == platform::stopBits1);

void StatusBox::showSilence(std::int64_t seconds) {
    // A negative count clears the note; showNote then stores the seconds as -1.
    showNote(seconds < 0 ? Note::None : Note::Silence, seconds);
}

void StatusBox::showLinkLost(std::int64_t seconds, std::uint8_t lostError) {
    // The reason is set before showNote, which compares it with noteReason, so a new reason alone
    // also redraws.
    shownReason = linkLostReason(lostError);
    // A negative duration is shown as 0 s.
    showNote(Note::LinkLost, std::max<std::int64_t>(seconds, 0));
}

void StatusBox::showOtherUnit() {
    showNote(Note::OtherUnit, 0);
}

void StatusBox::showCause(const char* cause) {
    // The same cause already on show: no copy and no redraw.
    if (shownNote == Note::Cause && std::strcmp(noteText.data(), cause) == 0) {
        return;
    }
    // The colour is saved only when leaving None, so moving from one note to another never saves
    // the amber as the usual colour.
    if (shownNote == Note::None) {
        usualColour = color();
    }
    shownNote = Note::Cause;
    shownSeconds = -1;
    // Longer causes are cut to the 39 characters that fit in noteText.
    std::snprintf(noteText.data(), noteText.size(), "%s", cause);
    color(silentColour);
    redraw();
}

void StatusBox::showNote(Note note, std::int64_t seconds) {
    seconds = note == Note::None ? -1 : seconds;
    // Called after each pass; an unchanged note costs no redraw.
    if (note == shownNote && seconds == shownSeconds && shownReason == noteReason) {
        return;
    }
    if (shownNote == Note::None) {
        usualColour = color();
    }
    shownNote = note;
    shownSeconds = seconds;
    noteReason = shownReason;
    switch (note) {
    case Note::None:
        noteText[0] = '\0';
        color(usualColour);
        break;
    case Note::Silence:
        std::snprintf(noteText.data(), noteText.size(), "no answer for %lld s",
                      static_cast<long long>(seconds));
        color(silentColour);
        break;
    case Note::LinkLost:
        formatLinkLost(shownReason, seconds, noteText.data(), noteText.size());
        color(silentColour);
        break;
    case Note::OtherUnit:
        std::snprintf(noteText.data(), noteText.size(), "another unit: not logged");
        color(silentColour);
        break;
    // In this file, showCause is the only place that sets Cause, with its text and colour;
    // showNote never receives it.
    case Note::Cause: // showCause
        break;
    }
    redraw();
}

int StatusBox::handle(int event) {
    // Without a menu, a right click falls through to ClickBox, which runs the callback as the left
    // button does.
    if (event == FL_PUSH && Fl::event_button() == FL_RIGHT_MOUSE && menu) {
        menu();
        return 1;
    }
    return ClickBox::handle(event);
}

void formatLinkLost(const char* reason, std::int64_t seconds, char* out, std::size_t size) {
    const long long s = seconds;
    // For example, 185 s gives "3 min 5 s ago", and 3725 s gives "1 h 2 min ago" (3725 % 3600 =
    // 125, and 125 / 60 = 2).
    if (s < 60) {
        std::snprintf(out, size, "%s %lld s ago", reason, s);
    } else if (s < 3600) {
        std::snprintf(out, size, "%s %lld min %lld s ago", reason, s / 60, s % 60);
    } else {
        std::snprintf(out, size, "%s %lld h %lld min ago", reason, s / 3600, s % 3600 / 60);
    }
}

const char* linkLostReason(std::uint8_t lostError) {
    // Codes below platform::noError are port errors with names; any other code means the device
    // stopped answering.
    return lostError < platform::noError ? platform::uartErrorName(lostError) : "no answer";
}

const char* stateText(polling::SessionState state, std::uint8_t shownStatus, bool portOpen) {
    switch (state) {
    case polling::SessionState::Reconnecting:
        return "RECONNECTING";
    case polling::SessionState::OtherUnit:
        return "OTHER UNIT";
    case polling::SessionState::Opening:
        return "CONNECTING";
    case polling::SessionState::Offline:
    case polling::SessionState::Identifying:
    case polling::SessionState::Connected:
    case polling::SessionState::Failed:
        // These states show the port's own status text, through statusText.
        break;
    }
    return statusText(shownStatus, portOpen);
}

void StatusBox::draw() {
    if (noteText[0] == '\0') {
        Fl_Box::draw();
        return;
    }
    // The status in the upper part, the note below it in smaller letters.
    draw_box();
    // For a 50-pixel box, the label takes the upper 30 pixels and the note the lower 20, less half
    // the frame's height.
    const int upper = h() * 3 / 5;
    draw_label(x(), y(), w(), upper, FL_ALIGN_CENTER | FL_ALIGN_BOTTOM | FL_ALIGN_INSIDE);
    // The note uses a font two points smaller, but never below 8.
    fl_font(labelfont(), std::max(8, labelsize() - 2));
    fl_color(active_r() ? labelcolor() : fl_inactive(labelcolor()));
    fl_draw(noteText.data(), x(), y() + upper, w(), h() - upper - Fl::box_dh(box()) / 2,
            FL_ALIGN_CENTER | FL_ALIGN_TOP | FL_ALIGN_INSIDE);
}

const char* statusText(std::uint8_t shownStatus, bool portOpen) {
    // Below noError the code is a port error and its name is shown; otherwise the text follows
    // whether the port is open.
    if (shownStatus < platform::noError) {
        return platform::uartErrorName(shownStatus);
    }
    return portOpen ? "CONNECTED" : "NOT_CONNECTED";
}

} // namespace quarn::gui
