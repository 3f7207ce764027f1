#pragma once
// The painter of a characteristic curve (polling::Element with several points): one captioned
// row of spinners that share one range, one pair of converters, one unit text and one send
// button. The arrow writes every edited point; the element's round robin lets the row put
// forward at most one request per pass.

#include <cstdint>
#include <memory>
#include <vector>

#include <FL/Fl_Box.H>
#include <FL/Fl_Group.H>

#include "gui/parameters/register_editor.hpp"
#include "gui/parameters/send_button.hpp"
#include "gui/parameters/write_single.hpp"
#include "polling/device_parameters.hpp"
#include "protocol/request.hpp"
#include "protocol/response.hpp"

namespace quarn::gui {

class Curve : public Fl_Group {
public:
    // The arrow: sends every point, 0 to the last; points not edited stay as they are. Escape
    // on it drops every edited point.
    struct SendCallback {
        Curve* curve;
        void operator()() const { curve->send(); }
        bool cancel() const { return curve->cancelEntries(); }
    };

    polling::Element& element;
    SendCallback sendCallback;
    std::vector<std::unique_ptr<RegisterEditor>> editors; // in point order
    std::unique_ptr<SendButton<SendCallback>> sendButton;
    Fl_Box* labelBox = nullptr; // one cell wide; the caption runs on past its edge

    // N points in cells of m = (w - sendButtonWidth - N) / N pixels, one pixel apart, the send
    // button after the last. Caption and unit are the element row's.
    Curve(int x, int y, int w, int h, polling::Element& element);
    ~Curve() override;

    // The element ticks, the editors paint it, then the arrow follows: shown only while every
    // point is Ready and at least one has been edited.
    protocol::Request tick(bool maySend, const protocol::Response& response,
                           const protocol::Request& answered, std::int64_t now);
    void enable();
    void disable();
    void send();
    // Escape on the send arrow: every point not sent goes back to its device value and colour,
    // and the keyboard focus from the arrow, which hides, to the first of those points. False
    // when no point had an entry.
    bool cancelEntries();
    void paint();
};

} // namespace quarn::gui
