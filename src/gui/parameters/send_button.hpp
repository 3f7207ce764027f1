#pragma once
// The unit text beside an editor ("V", "W", ...) that turns into an arrow button while the value
// has been edited; pressing the arrow calls the stored callback.

#include <memory>
#include <utility>

#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Group.H>

namespace quarn::gui {

// Callback: a function object called with no arguments.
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

private:
    static void arrowPressed(Fl_Widget*, void* data) { static_cast<SendButton*>(data)->callback(); }
};

} // namespace quarn::gui
