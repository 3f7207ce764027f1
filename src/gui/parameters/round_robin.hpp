#pragma once
// The round robin of the device parameters (polling/round_robin.hpp), as the widgets name it.

#include "polling/round_robin.hpp"

namespace quarn::gui {

using polling::tickRoundRobin;

} // namespace quarn::gui
