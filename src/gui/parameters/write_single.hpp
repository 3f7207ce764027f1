#pragma once
// A captioned editor for one register: the caption above, the spinner in its coloured box, and
// the unit text that becomes the send arrow at the right.

#include <cstdint>
#include <memory>

#include <FL/Fl_Box.H>
#include <FL/Fl_Group.H>

#include "gui/parameters/register_editor.hpp"
#include "gui/parameters/send_button.hpp"
#include "protocol/request.hpp"
#include "protocol/response.hpp"

namespace quarn::gui {

class WriteSingle : public Fl_Group {
public:
    // The arrow: writes the edited value.
    struct SendCallback {
        WriteSingle* single;
        void operator()() const { single->editor->send(); }
    };

    SendCallback sendCallback;
    std::unique_ptr<RegisterEditor> editor;
    std::unique_ptr<SendButton<SendCallback>> sendButton;
    Fl_Box* labelBox = nullptr;

    // The caption takes the top three tenths of h, editor and send button the rest; the send
    // button is buttonWidth wide at the right. Unit and caption are literals, not copied.
    WriteSingle(int x, int y, int w, int h, std::uint8_t inputType, double minimum, double maximum,
                double step, std::uint8_t readIndex, std::uint8_t writeIndex, ToRegister toRegister,
                FromRegister fromRegister, int buttonWidth, const char* unit, const char* caption);
    ~WriteSingle() override;

    // The send button follows the editor first (arrow while Ready and edited), then the editor
    // ticks.
    protocol::Request tick(bool maySend, const protocol::Response& response,
                           const protocol::Request& answered, std::int64_t now);
    std::int64_t nextDue() const { return editor->nextDue(); }
    std::int64_t nextRequest() const { return editor->nextRequest(); }
    void enable() { editor->enable(); }
    void disable();
};

} // namespace quarn::gui
