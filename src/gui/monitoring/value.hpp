#pragma once
// The captioned read-out: caption above, the value right-aligned in a green field, the unit in
// a column of its own to the right. Blank (caption and unit only) while the text is empty.

#include <array>
#include <functional>
#include <string>
#include <string_view>

#include <FL/Fl_Box.H>
#include <FL/Fl_Group.H>

#include "inverter/readout_text.hpp"

namespace quarn::gui {

using polling::ReadoutText;

class Value : public Fl_Group {
public:
    static constexpr Fl_Color fieldColour = 0x20FF0000; // bright green

    Fl_Box* colourBox = nullptr; // the green field, hidden while blank
    Fl_Box* labelBox = nullptr;  // the caption
    Fl_Box* textBox = nullptr;   // the value, hidden while blank
    Fl_Box* unitBox = nullptr;   // the unit; no text until the first set

    // The caption is not copied: it must outlive the widget (a literal).
    Value(int x, int y, int w, int h, const char* caption, int unitWidth);

    // Shows `text` (copied; cut at ReadoutText::capacity - 1 characters) and `unit` (a literal,
    // not copied; none clears it). The empty text blanks the field. The text and unit already
    // shown change nothing and redraw nothing.
    void set(std::string_view text, const char* unit);
    void set(const ReadoutText& shown) { set(shown.view(), shown.unit); }

    const char* text() const { return textCopy.data(); } // as given to set

    // Called on a double-click with the left button, and on Enter or space while the read-out
    // has the keyboard focus; none: clicks are not taken and Tab passes the read-out by.
    std::function<void()> doubleClicked;
    // Adds a line to the read-out's tooltip (the text is copied).
    void addTooltipLine(const char* line);
    int handle(int event) override;
    const char* unit() const { return unitBox->label(); } // nullptr when none

private:
    std::array<char, ReadoutText::capacity> textCopy{};
    std::array<char, 2 * ReadoutText::capacity> shownText{}; // the label: '@' doubled
    std::string tooltipText;
};

} // namespace quarn::gui
