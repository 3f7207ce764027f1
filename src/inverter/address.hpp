#pragma once
#include <cstdint>

namespace quarn::polling {

// The device address typed by the user: the decimal digits at the start of the text, 0 when the
// text does not start with a digit or something other than a digit follows them, at most 100.
std::uint8_t parseAddress(const char* text);

} // namespace quarn::polling
