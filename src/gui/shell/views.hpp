#pragma once
// The program's extra windows, one row each: the name that keeps its place in the settings,
// the shortcut that opens it, and how it is made. The main window loops over this table for
// the pass, the wake time, reopening at start, placement (with its minimum size), settings and
// deletion; adding a
// window is its own files, its row with its make function (views.cpp, counted in viewCount:
// the build refuses a count that differs) and its CMake line.

#include <array>
#include <cstddef>

#include "gui/view.hpp"

namespace quarn::gui {

class MainWindow;

struct ViewRow {
    const char* name; // letters, digits and '-': the settings' key of its place
    int shortcut;     // FLTK key with modifiers (FL_CTRL + 'l'); 0: none
    // Whether the shortcut opens it now; null: always.
    bool (*available)(const MainWindow& main);
    View* (*make)(MainWindow& main); // a window of its own, not yet shown
    // The smallest size at which every control of the window is in sight and of use: placed
    // beside the main window it is shrunk down to this, and the user cannot make it smaller. A
    // window without a resizable part keeps its own size.
    int minimumW;
    int minimumH;
};

inline constexpr std::size_t viewCount = 4;
extern const std::array<ViewRow, viewCount> viewRows;

// The row of `name`; viewCount when there is none.
std::size_t viewRowOf(const char* name);

} // namespace quarn::gui
