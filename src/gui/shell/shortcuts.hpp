#pragma once
// The program's shortcuts (the views' rows, views.hpp) are taken before any widget sees the
// key: FLTK hands a key to the focused widget first, and a text field takes Ctrl+L as a
// literal form feed, so a shortcut left to FL_SHORTCUT would spoil the port name instead of
// opening the line window.

namespace quarn::gui {

class MainWindow;

// From now on the keys of every window of the program go through `main`'s shortcuts first.
void takeShortcuts(MainWindow* main);
// Lets go of the keys, when `main` still holds them.
void releaseShortcuts(const MainWindow* main);

} // namespace quarn::gui
