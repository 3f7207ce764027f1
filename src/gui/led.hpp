#pragma once
// A captioned lamp: green when on, grey when off, hidden while its state is unknown. Shared by
// the Values tab and the Commands panel, with the rectangle type of its constructor.

#include <FL/Fl_Box.H>
#include <FL/Fl_Group.H>

namespace quarn::gui {

struct Rect {
    int x, y, w, h;
};

class Led : public Fl_Group {
public:
    Fl_Box* labelBox = nullptr;  // the caption
    Fl_Box* indicator = nullptr; // the lamp
    bool on = false;
    bool known = false;

    // The group, its caption box and its lamp box, in window coordinates; the caption is a
    // literal, not copied. Until the first set or clear the lamp shows FLTK's default grey.
    Led(Rect group, Rect caption, Rect lamp, const char* text);

    void set(bool isOn);
    void clear();
    // Keeps the lamp square: as wide as it is high after the group has scaled it.
    void resize(int x, int y, int w, int h) override;
};

} // namespace quarn::gui
