/*
 * Lays out one element as a caption, an editor and a send button, and keeps the editor and the
 * button in step with its polling::Element. Each action first changes the element and then
 * repaints, so the widgets never show a state the element has not reached yet.
 */
#include "write_single.hpp"

#include <FL/Fl.H>

namespace quarn::gui {

WriteSingle::WriteSingle(int x, int y, int w, int h, polling::Element& element_)
    : Fl_Group(x, y, w, h), element(element_), sendCallback{this} {
    // For h = 65: top = 19 and bottom = 45 (65·7/10 = 45.5, truncated).
    const int top = h * 3 / 10;
    const int bottom = h * 7 / 10;
    labelBox = new Fl_Box(x, y, w - sendButtonWidth - 1, top, element.row->caption);
    labelBox->labelsize(12);
    labelBox->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
    editor = std::make_unique<RegisterEditor>(x, y + top, w - sendButtonWidth - 1, bottom,
                                              floatInput, element.editors[0]);
    sendButton = std::make_unique<SendButton<SendCallback>>(
        x + w - sendButtonWidth, y + top, sendButtonWidth, bottom, sendCallback, element.row->unit);
    end();
}

// The editor (with its spinner) and the send button go first; the group deletes the rest.
WriteSingle::~WriteSingle() {
    editor.reset();
    sendButton.reset();
}

protocol::Request WriteSingle::tick(bool maySend, const protocol::Response& response,
                                    const protocol::Request& answered, std::int64_t now) {
    sendButton->update(element.sendOffered());
    const protocol::Request request = element.tick(maySend, response, answered, now);
    editor->paint();
    return request;
}

void WriteSingle::enable() {
    element.enable();
    editor->paint();
}

void WriteSingle::disable() {
    element.disable();
    // Unlike enable, this repaints the send button as well, through paint.
    paint();
}

void WriteSingle::send() {
    element.send();
    editor->paint();
}

bool WriteSingle::cancelEntry() {
    // When the editor held no entry, nothing moves and nothing is repainted.
    if (!editor->cancelEntry()) {
        return false;
    }
    // Before the arrow hides: a hidden widget that holds the focus leaves none behind.
    if (Fl::focus() == sendButton->arrowButton.get()) {
        // The focus goes back to the editor's spinner, the field the entry came from.
        editor->spinner->take_focus();
    }
    paint();
    return true;
}

void WriteSingle::paint() {
    editor->paint();
    sendButton->update(element.sendOffered());
}

} // namespace quarn::gui
