#pragma once
// Texts that come from the device or the system (identification texts, read-outs, port names)
// are shown literally. FLTK draws a label's '@' as the start of a symbol, and a menu entry's '@'
// and '&' as a symbol and a shortcut mark; doubling such a character shows it as it is.

#include <cstddef>
#include <string>

namespace quarn::gui {

// Copies `text` into a label buffer with every '@' doubled. `out` must hold 2 * strlen(text) + 1
// characters; the copy is cut at `size` - 1 characters without splitting a doubled '@'.
void toLiteralLabel(const char* text, char* out, std::size_t size);

// `text` as a menu entry shows it literally: '@' and '&' doubled.
std::string literalMenuText(const std::string& text);

} // namespace quarn::gui
