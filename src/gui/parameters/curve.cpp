/*
 * Builds and paints one curve row: the constructor lays out a caption, one RegisterEditor per
 * point of the element, and a send button. tick, enable and disable go to the polling::Element
 * first and then repaint. The send button reaches send and cancelEntries only through
 * sendCallback, which holds this row.
 */
#include "curve.hpp"

#include <FL/Fl.H>

namespace quarn::gui {

Curve::Curve(int x, int y, int w, int h, polling::Element& element_)
    : Fl_Group(x, y, w, h), element(element_), sendCallback{this} {
    const int n = static_cast<int>(element.editors.size());
    // With w = 400 and three points, m = (400 - 30 - 3) / 3 = 122, so the cells start at x+1,
    // x+124 and x+247 and the button at x+370, ending at x+400.
    const int m = (w - sendButtonWidth - n) / n;
    // The caption takes the top 30 % and the editors and button the rest: for h = 65, top = 19 and
    // bottom = 45.
    const int top = h * 3 / 10;
    const int bottom = h * 7 / 10;
    labelBox = new Fl_Box(x, y, m, top, element.row->caption);
    labelBox->labelsize(12);
    labelBox->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
    editors.reserve(element.editors.size());
    for (int i = 0; i < n; ++i) {
        editors.push_back(
            std::make_unique<RegisterEditor>(x + 1 + i * (m + 1), y + top, m, bottom, floatInput,
                                             element.editors[static_cast<std::size_t>(i)]));
    }
    sendButton = std::make_unique<SendButton<SendCallback>>(
        x + 1 + n * (m + 1), y + top, sendButtonWidth, bottom, sendCallback, element.row->unit);
    // Closes the group, so widgets created afterwards do not become children of this row.
    end();
}

// The editors (with their spinners) and the send button go first; the group deletes the rest.
Curve::~Curve() {
    editors.clear();
    sendButton.reset();
}

protocol::Request Curve::tick(bool maySend, const protocol::Response& response,
                              const protocol::Request& answered, std::int64_t now) {
    const protocol::Request request = element.tick(maySend, response, answered, now);
    paint();
    return request;
}

void Curve::enable() {
    element.enable();
    paint();
}

void Curve::disable() {
    element.disable();
    paint();
}

void Curve::send() {
    element.send();
    for (const auto& editor : editors) {
        editor->paint();
    }
}

bool Curve::cancelEntries() {
    RegisterEditor* first = nullptr;
    for (const auto& editor : editors) {
        // Every editor is cancelled, not only the first; `first` keeps the earliest one, in point
        // order, as the focus target.
        if (editor->cancelEntry() && first == nullptr) {
            first = editor.get();
        }
    }
    if (first == nullptr) {
        return false;
    }
    // Before the arrow hides: a hidden widget that holds the focus leaves none behind.
    if (Fl::focus() == sendButton->arrowButton.get()) {
        first->spinner->take_focus();
    }
    paint();
    return true;
}

void Curve::paint() {
    for (const auto& editor : editors) {
        editor->paint();
    }
    // The arrow follows the element's sendOffered, not any single editor's state.
    sendButton->update(element.sendOffered());
}

} // namespace quarn::gui
