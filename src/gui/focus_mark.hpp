#pragma once
// The keyboard focus, plainly visible: a solid ring around the control that takes the keys, in
// every window of the program. FLTK's own mark is a dotted line inside the control (around a
// slider only its knob), which is hard to find on the plastic scheme; the ring is drawn around
// the whole control instead: a text field with its arrows or drop-down button, a slider with
// its track, a tab bar along its labels.

#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Widget.H>

namespace quarn::gui {

// The ring's colour and width in pixels.
inline constexpr Fl_Color focusMarkColour = 0x1040C000;
inline constexpr int focusMarkWidth = 2;

// The rectangle the ring goes around for `focus`, in its window's coordinates: the control the
// user sees as one (a text field with its arrows or drop-down button), a tab bar's row of
// labels.
struct FocusArea {
    int x;
    int y;
    int w;
    int h;
};
FocusArea focusAreaOf(const Fl_Widget& focus);

// Draws the ring around the control that holds the focus when it is in `window`. A window's
// draw() calls it last, so that the ring stays above what its children draw.
void drawFocusMark(Fl_Window& window);

// To be called after every event: when the focus has moved since the last call, the areas of
// the old and the new ring are drawn again.
void followFocus();

// A double-buffered window that shows the ring.
class FocusMarkedWindow : public Fl_Double_Window {
public:
    using Fl_Double_Window::Fl_Double_Window;
    void draw() override;
};

} // namespace quarn::gui
