/*
 * Copies a device text into a bounded FLTK label buffer, doubling each '@' and never splitting a
 * doubled pair.
 */
#include "label_text.hpp"

namespace quarn::gui {

void toLiteralLabel(const char* text, char* out, std::size_t size) {
    if (size == 0) {
        return;
    }
    std::size_t length = 0;
    for (; *text != '\0'; ++text) {
        const std::size_t needed = *text == '@' ? 2 : 1;
        // With size 4 and "a@b": 'a', then "@@" fill three characters; 'b' needs a fourth and
        // stops the copy.
        if (length + needed > size - 1) {
            break;
        }
        out[length++] = *text;
        if (*text == '@') {
            out[length++] = '@';
        }
    }
    out[length] = '\0';
}

} // namespace quarn::gui
