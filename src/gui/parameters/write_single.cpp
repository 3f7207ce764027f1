#include "write_single.hpp"

#include <utility>

namespace quarn::gui {

WriteSingle::WriteSingle(int x, int y, int w, int h, std::uint8_t inputType, double minimum,
                         double maximum, double step, std::uint8_t readIndex,
                         std::uint8_t writeIndex, ToRegister toRegister, FromRegister fromRegister,
                         int buttonWidth, const char* unit, const char* caption)
    : Fl_Group(x, y, w, h), sendCallback{this} {
    const int top = h * 3 / 10;
    const int bottom = h * 7 / 10;
    labelBox = new Fl_Box(x, y, w - buttonWidth - 1, top, caption);
    labelBox->labelsize(12);
    labelBox->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
    editor = std::make_unique<RegisterEditor>(x, y + top, w - buttonWidth - 1, bottom, inputType,
                                              minimum, maximum, step, readIndex, writeIndex,
                                              std::move(toRegister), std::move(fromRegister));
    sendButton = std::make_unique<SendButton<SendCallback>>(
        x + w - buttonWidth, y + top, buttonWidth, bottom, sendCallback, unit);
    end();
}

// The editor (with its spinner) and the send button go first; the group deletes the rest.
WriteSingle::~WriteSingle() {
    editor.reset();
    sendButton.reset();
}

protocol::Request WriteSingle::tick(bool maySend, const protocol::Response& response,
                                    const protocol::Request& answered, std::int64_t now) {
    sendButton->update(editor->state == RegisterEditor::Ready && editor->edited());
    return editor->tick(maySend, response, answered, now);
}

void WriteSingle::disable() {
    editor->disable();
    sendButton->update(false);
}

} // namespace quarn::gui
