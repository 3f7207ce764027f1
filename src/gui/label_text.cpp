/*
 * Doubles each character FLTK reads as markup, so that device and system texts show literally:
 * into a caller's fixed buffer for a label, or into a new string for a menu entry.
 */
#include "label_text.hpp"

namespace quarn::gui {
namespace {

// FLTK reads '@' in labels and menus, '&' only in menus.
bool doubledInLabel(char c) {
    return c == '@';
}
bool doubledInMenu(char c) {
    return c == '@' || c == '&';
}

} // namespace

void toLiteralLabel(const char* text, char* out, std::size_t size) {
    if (size == 0) {
        return;
    }
    std::size_t length = 0;
    for (; *text != '\0'; ++text) {
        const std::size_t needed = doubledInLabel(*text) ? 2 : 1;
        // Keeps room for the terminator and never splits a pair: with size 4, "a@b" gives "a@@".
        if (length + needed > size - 1) {
            break;
        }
        out[length++] = *text;
        if (needed == 2) {
            out[length++] = *text;
        }
    }
    out[length] = '\0';
}

std::string literalMenuText(const std::string& text) {
    std::string out;
    for (const char c : text) {
        out += c;
        if (doubledInMenu(c)) {
            out += c;
        }
    }
    return out;
}

} // namespace quarn::gui
