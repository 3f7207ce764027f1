#include "value.hpp"

#include <cstring>

#include <FL/Fl.H>

#include "gui/label_text.hpp"

namespace quarn::gui {

Value::Value(int x, int y, int w, int h, const char* caption, int unitWidth)
    : Fl_Group(x, y, w, h) {
    const int top = h * 3 / 10;
    const int bottom = h * 7 / 10;
    labelBox = new Fl_Box(x, y, w, top, caption);
    labelBox->labelsize(12);
    labelBox->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
    colourBox = new Fl_Box(x, y + top, w - unitWidth, bottom);
    colourBox->box(FL_RFLAT_BOX);
    colourBox->color(fieldColour);
    colourBox->hide();
    textBox = new Fl_Box(x + 5, y + top + 5, w - unitWidth - 10, bottom - 10);
    textBox->box(FL_DOWN_BOX);
    textBox->align(FL_ALIGN_RIGHT | FL_ALIGN_INSIDE);
    textBox->hide();
    unitBox = new Fl_Box(x + w - unitWidth, y + top, unitWidth, bottom);
    unitBox->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
    end();
}

void Value::addTooltipLine(const char* line) {
    const char* existing = tooltip();
    tooltipText =
        existing == nullptr || existing[0] == '\0' ? line : std::string(existing) + "\n" + line;
    tooltip(tooltipText.c_str());
}

int Value::handle(int event) {
    if (event == FL_PUSH && doubleClicked && Fl::event_button() == FL_LEFT_MOUSE) {
        if (Fl::event_clicks() != 0) {
            doubleClicked();
        }
        return 1;
    }
    if (!doubleClicked) {
        return Fl_Group::handle(event);
    }
    switch (event) {
    case FL_FOCUS:
        // Tab stops here (the focus ring shows where); the focus that FLTK hands on by itself
        // (a window that becomes active, a tab shown) goes on to the controls.
        return Fl::event() == FL_KEYBOARD ? 1 : 0;
    case FL_UNFOCUS:
        return 1;
    case FL_KEYBOARD: {
        const int key = Fl::event_key();
        const bool plain = (Fl::event_state() & (FL_SHIFT | FL_CTRL | FL_ALT | FL_META)) == 0;
        if (plain && (key == FL_Enter || key == FL_KP_Enter || key == ' ')) {
            doubleClicked();
            return 1;
        }
        break;
    }
    default:
        break;
    }
    return Fl_Group::handle(event);
}

void Value::set(std::string_view text, const char* unit) {
    const std::size_t length = text.size() < textCopy.size() ? text.size() : textCopy.size() - 1;
    // Most answers of the polling cycle bring the text already shown: the widget is then left
    // alone, as every redraw costs drawing time (under wine, much of the program's CPU).
    if (unit == unitBox->label() && text.substr(0, length) == std::string_view(textCopy.data())) {
        return;
    }
    if (text.empty()) {
        colourBox->hide();
        textBox->hide();
    } else {
        colourBox->show();
        textBox->show();
    }
    std::memmove(textCopy.data(), text.data(), length); // the text may be our own copy
    textCopy[length] = '\0';
    // The text may come from the device: FLTK must not read '@' as the start of a symbol.
    toLiteralLabel(textCopy.data(), shownText.data(), shownText.size());
    textBox->label(shownText.data());
    if (unit != unitBox->label()) {
        unitBox->label(unit); // a box without a frame: the window redraws its rectangle
    }
}

} // namespace quarn::gui
