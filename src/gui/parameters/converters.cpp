/*
 * Snaps the spinner's value to its own step grid, counted from its minimum.
 */
#include "converters.hpp"

#include <FL/Fl_Spinner.H>

namespace quarn::gui {

double shownValue(const Fl_Spinner& spinner) {
    return onStepGrid(spinner.value(), spinner.minimum(), spinner.step());
}

} // namespace quarn::gui
