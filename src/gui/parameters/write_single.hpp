#pragma once
// The painter of a single element (polling::Element with one editor): the caption above, the
// spinner in its coloured box, and the unit text that becomes the send arrow at the right.

#include <cstdint>
#include <memory>

#include <FL/Fl_Box.H>
#include <FL/Fl_Group.H>

#include "gui/parameters/register_editor.hpp"
#include "gui/parameters/send_button.hpp"
#include "polling/device_parameters.hpp"
#include "protocol/request.hpp"
#include "protocol/response.hpp"

namespace quarn::gui {

// Every element is built with floating-point input, this height and this send button width.
inline constexpr std::uint8_t floatInput = 1;
inline constexpr int elementHeight = 65;
inline constexpr int sendButtonWidth = 30;

class WriteSingle : public Fl_Group {
public:
    // The arrow: writes the edited value; Escape on it drops the value.
    struct SendCallback {
        WriteSingle* single;
        void operator()() const { single->send(); }
        bool cancel() const { return single->cancelEntry(); }
    };

    polling::Element& element;
    SendCallback sendCallback;
    std::unique_ptr<RegisterEditor> editor;
    std::unique_ptr<SendButton<SendCallback>> sendButton;
    Fl_Box* labelBox = nullptr;

    // The caption takes the top three tenths of h, editor and send button the rest; the send
    // button is sendButtonWidth wide at the right. Caption and unit are the element row's.
    WriteSingle(int x, int y, int w, int h, polling::Element& element);
    ~WriteSingle() override;

    // The send button follows the element first (arrow while Ready and edited), then the
    // element ticks and the editor paints it.
    protocol::Request tick(bool maySend, const protocol::Response& response,
                           const protocol::Request& answered, std::int64_t now);
    void enable();
    void disable();
    void send();
    // Escape on the send arrow: the entry not sent goes back to the device value and its colour,
    // and the keyboard focus from the arrow, which hides, to the editor's field. False when
    // there was no entry.
    bool cancelEntry();
    // The editor and the send button follow the element.
    void paint();
};

} // namespace quarn::gui
