#pragma once
// The register conversions (polling/converters.hpp) as the widgets use them, and the value a
// spinner shows on its own step grid.

#include "inverter/converters.hpp"

class Fl_Spinner;

namespace quarn::gui {

using polling::FromRegister;
using polling::onStepGrid;
using polling::registerWord;
using polling::stepGridTolerance;
using polling::ToRegister;
namespace converters = polling::converters;

// The value a spinner shows, on its own grid: what every editor converts and sends.
double shownValue(const Fl_Spinner& spinner);

} // namespace quarn::gui
