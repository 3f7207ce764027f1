/*
 * Builds a device tab's painters from a PanelLayout. Each element of the model gets a WriteSingle
 * when it has one editor and a Curve otherwise, placed as its layout entry says. paint repaints
 * the singles and then the curves, each in table order.
 */
#include "device_panel.hpp"

namespace quarn::gui {

DevicePanel::DevicePanel(int x, int y, int w, int h, polling::DeviceParameters& model_,
                         const PanelLayout& layout)
    : Fl_Group(x, y, w, h), model(model_) {
    // Four quarter columns with 5-pixel margins and gaps: for w = 705, quarter = (705 - 25) / 4 =
    // 170, and the columns start at x+5, x+180, x+355 and x+530.
    const int quarter = (w - 25) / 4;
    const int half = (w - 15) / 2;
    for (std::size_t i = 0; i < model.elements.size(); ++i) {
        // The heading is created just before element headingBefore, so it sits before that element
        // among the group's children.
        if (layout.heading != nullptr && i == layout.headingBefore) {
            heading = new Fl_Box(x, y + layout.headingY, w, layout.headingHeight, layout.heading);
        }
        const ElementPlace& place = layout.places[i];
        int left = fixedX;
        int top = fixedY;
        int width = fixedWidth;
        switch (place.span) {
        case Span::Quarter:
            left = x + 5 + place.column * (quarter + 5);
            width = quarter;
            break;
        case Span::Half:
            left = x + 5 + place.column * (half + 5);
            width = half;
            break;
        case Span::Whole:
            left = x + 5;
            width = w - 10;
            break;
        case Span::Fixed:
            break;
        }
        // A Fixed place keeps fixedX and fixedY as they are, not offset by the panel's own
        // position.
        if (place.span != Span::Fixed) {
            top = y + elementHeight * place.row;
        }
        polling::Element& element = model.elements[i];
        if (element.editors.size() == 1) {
            singles.push_back(new WriteSingle(left, top, width, elementHeight, element));
        } else {
            curves.push_back(new Curve(left, top, width, elementHeight, element));
        }
    }
    end();
}

void DevicePanel::paint() {
    for (WriteSingle* single : singles) {
        single->paint();
    }
    for (Curve* curve : curves) {
        curve->paint();
    }
}

} // namespace quarn::gui
