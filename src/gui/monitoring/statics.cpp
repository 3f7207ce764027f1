#include "statics.hpp"

namespace quarn::gui {

namespace {

constexpr const char* captions[Static::readoutCount] = {"SW-Version", "Production Date",
                                                        "Reduction", "Module Power", "BOM"};

} // namespace

Static::Static(int x, int y, int w, int h) : Fl_Group(x, y, w, h) {
    for (int i = 0; i < readoutCount; ++i) {
        readouts[static_cast<std::size_t>(i)] =
            new Value(i % 4 * 166 + 20, 325 + 65 * (i / 4), 161, 65, captions[i], 30);
    }
    end();
    show();
}

} // namespace quarn::gui
