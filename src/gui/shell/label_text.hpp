#pragma once
#include <cstddef>

namespace quarn::gui {

// Copies a text from the device into a label buffer so that FLTK shows it literally: '@' would
// start a symbol, so it is doubled. `out` must hold 2 * strlen(text) + 1 characters; the copy is
// cut at `size` - 1 characters without splitting a doubled '@'.
void toLiteralLabel(const char* text, char* out, std::size_t size);

} // namespace quarn::gui
