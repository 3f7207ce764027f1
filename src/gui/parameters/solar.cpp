#include "solar.hpp"

namespace quarn::gui {

Solar::Solar(int x, int y, int w, int h) : Fl_Group(x, y, w, h) {
    // Register index 52 is the one the Battery tab edits as "S_BIOFF".
    trackingConcept = new WriteSingle(20, 260, 161, elementHeight, floatInput, 0, 2.0, 1.0, 52, 52,
                                      ToRegisterSbioOff{}, FromRegistersSbioOff{}, sendButtonWidth,
                                      "", "Tracking Concept");
    elements[0] = trackingConcept;
    end();
}

} // namespace quarn::gui
