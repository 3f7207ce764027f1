/*
 * Builds the Statices tab's read-outs in rows of four: place i sits at x 20 + 166·(i % 4), y 325 +
 * 65·(i / 4), whatever the panel's own position.
 */
#include "statics.hpp"

#include "gui/monitoring/live_callbacks.hpp"

namespace quarn::gui {

Static::Static(int x, int y, int w, int h) : Fl_Group(x, y, w, h) {
    for (int i = 0; i < readoutCount; ++i) {
        readouts[static_cast<std::size_t>(i)] =
            new Value(i % 4 * 166 + 20, 325 + 65 * (i / 4), 161, 65,
                      captionOf(ReadoutPlace::OnStatics, static_cast<std::uint8_t>(i)), 30);
    }
    end();
    show();
}

} // namespace quarn::gui
