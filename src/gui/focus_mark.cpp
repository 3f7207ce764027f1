#include "focus_mark.hpp"

#include <algorithm>

#include <FL/Fl.H>
#include <FL/Fl_Input_.H>
#include <FL/Fl_Tabs.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>

namespace quarn::gui {

namespace {

// The focus as the ring last showed it, and where.
Fl_Widget* markedFocus = nullptr;
Fl_Window* markedWindow = nullptr;
FocusArea markedArea{0, 0, 0, 0};

// The ring's rectangle with its width around the area, where the old ring must be erased.
void redrawAround(Fl_Window* window, const FocusArea& a) {
    const int m = focusMarkWidth + 1;
    window->damage(FL_DAMAGE_ALL, a.x - m, a.y - m, a.w + 2 * m, a.h + 2 * m);
}

bool holdsTextField(const Fl_Group& group) {
    for (int i = 0; i < group.children(); ++i) {
        if (dynamic_cast<const Fl_Input_*>(group.child(i)) != nullptr) {
            return true;
        }
    }
    return false;
}

} // namespace

FocusArea focusAreaOf(const Fl_Widget& focus) {
    // A text field that is one row with its own buttons (a spinner's arrows, a drop-down's
    // button) in a group of their own, no higher than the field and its frame: the ring goes
    // around the group. Buttons side by side without a field (On and Off) keep a ring each.
    const Fl_Widget* shown = &focus;
    const Fl_Group* parent = focus.parent();
    if (parent != nullptr && parent->as_window() == nullptr && parent->children() <= 3 &&
        parent->y() <= focus.y() && focus.y() + focus.h() <= parent->y() + parent->h() &&
        parent->h() <= focus.h() + 8 && holdsTextField(*parent)) {
        shown = parent;
    }
    if (const auto* tabs = dynamic_cast<const Fl_Tabs*>(shown)) {
        // The labels' row: above the first tab's group (tabs at the top).
        const int groupsTop = tabs->children() > 0 ? tabs->child(0)->y() : tabs->y() + tabs->h();
        return {tabs->x(), tabs->y(), tabs->w(), std::max(groupsTop - tabs->y(), 1)};
    }
    return {shown->x(), shown->y(), shown->w(), shown->h()};
}

void drawFocusMark(Fl_Window& window) {
    Fl_Widget* focus = Fl::focus();
    if (focus == nullptr || focus == &window || focus->window() == nullptr ||
        focus->top_window() != &window || focus->visible_r() == 0) {
        return;
    }
    const FocusArea a = focusAreaOf(*focus);
    const Fl_Color saved = fl_color();
    fl_color(focusMarkColour);
    for (int i = 1; i <= focusMarkWidth; ++i) {
        fl_rect(a.x - i, a.y - i, a.w + 2 * i, a.h + 2 * i);
    }
    fl_color(saved);
}

void followFocus() {
    Fl_Widget* focus = Fl::focus();
    Fl_Window* window = focus != nullptr ? focus->top_window() : nullptr;
    const FocusArea area = focus != nullptr ? focusAreaOf(*focus) : FocusArea{0, 0, 0, 0};
    const bool same = focus == markedFocus && window == markedWindow && area.x == markedArea.x &&
                      area.y == markedArea.y && area.w == markedArea.w && area.h == markedArea.h;
    if (same) {
        return;
    }
    // The old window may be gone: only a window FLTK still lists is drawn again.
    for (Fl_Window* w = Fl::first_window(); w != nullptr && markedWindow != nullptr;
         w = Fl::next_window(w)) {
        if (w == markedWindow) {
            redrawAround(markedWindow, markedArea);
            break;
        }
    }
    markedFocus = focus;
    markedWindow = window;
    markedArea = area;
    if (window != nullptr && focus != window) {
        redrawAround(window, area);
    }
}

void FocusMarkedWindow::draw() {
    Fl_Double_Window::draw();
    drawFocusMark(*this);
}

} // namespace quarn::gui
