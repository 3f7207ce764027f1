#pragma once
// The unit text beside an editor ("V", "W", ...) that turns into an arrow button while the value
// has been edited; pressing the arrow calls the stored callback, Escape while the arrow holds the
// keyboard focus calls its cancel().

#include <memory>
#include <utility>

#include <FL/Enumerations.H>
#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Group.H>

namespace quarn::gui {

// Callback: a function object called with no arguments (send), with a `bool cancel()` that drops
// the unsent entries and says whether there were any.
template <class Callback>
class SendButton : public Fl_Group {
public:
    Callback callback;
    std::unique_ptr<Fl_Box> unitBox;        // the unit text, a literal not copied
    std::unique_ptr<Fl_Button> arrowButton; // "@+5>", hidden until the value is edited
    bool shown = false;                     // the arrow is shown

    SendButton(int x, int y, int w, int h, Callback onPress, const char* unit)
        : Fl_Group(x, y, w, h), callback(std::move(onPress)) {
        unitBox = std::make_unique<Fl_Box>(x, y, w, h, unit);
        arrowButton = std::make_unique<Fl_Button>(x, y, w, h, "@+5>");
        arrowButton->callback(arrowPressed, this);
        arrowButton->hide();
        end();
    }
    ~SendButton() override = default;

    // Arrow while edited, unit text otherwise.
    void update(bool edited) {
        if (edited && !shown) {
            arrowButton->show();
            unitBox->hide();
            shown = true;
        } else if (!edited && shown) {
            arrowButton->hide();
            unitBox->show();
            shown = false;
        }
    }

    // Escape reaches the group when its arrow, holding the focus, leaves the key (FLTK offers a
    // key to the focus and then to each of its parents). Taken when there was an entry to drop;
    // otherwise it goes on to the window.
    int handle(int event) override {
        if (event == FL_KEYBOARD && Fl::event_key() == FL_Escape &&
            Fl::focus() == arrowButton.get() && callback.cancel()) {
            return 1;
        }
        return Fl_Group::handle(event);
    }

private:
    static void arrowPressed(Fl_Widget*, void* data) { static_cast<SendButton*>(data)->callback(); }
};

} // namespace quarn::gui
