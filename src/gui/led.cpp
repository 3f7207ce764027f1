/*
 * Builds the lamp as a flat group holding a left-aligned caption box and a raised indicator box.
 * set colours and shows the indicator only when the state changes, and clear hides it and forgets
 * the state, so the next set always redraws.
 */
#include "led.hpp"

namespace quarn::gui {

Led::Led(Rect group, Rect caption, Rect lamp, const char* text)
    : Fl_Group(group.x, group.y, group.w, group.h) {
    box(FL_FLAT_BOX);
    labelBox = new Fl_Box(caption.x, caption.y, caption.w, caption.h, text);
    labelBox->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
    indicator = new Fl_Box(lamp.x, lamp.y, lamp.w, lamp.h);
    indicator->box(FL_UP_BOX);
    end();
}

void Led::set(bool isOn) {
    if (known && on == isOn) {
        return; // as shown: no redraw (each answer of the polling cycle sets the lamps again)
    }
    on = isOn;
    known = true;
    indicator->show();
    indicator->color(on ? FL_GREEN : FL_GRAY);
    indicator->redraw();
}

void Led::clear() {
    on = false;
    known = false;
    indicator->hide();
}

void Led::resize(int x, int y, int w, int h) {
    Fl_Group::resize(x, y, w, h);
    // Only the width changes, to the height: a lamp scaled to 20 by 12 becomes 12 by 12.
    indicator->resize(indicator->x(), indicator->y(), indicator->h(), indicator->h());
}

} // namespace quarn::gui
