#pragma once
// The value labels of a trend strip: at least three round values between the strip's low and
// high ends, written as the read-outs write numbers (plain decimals, never an exponent). Values
// of a million or more are written in millions and those of ten thousand or more in thousands,
// with the prefix ("M", "k") that the strip's unit then carries.

#include <string>
#include <vector>

namespace quarn::polling {

struct AxisLabels {
    double step = 1;            // between two labels, in the quantity's own unit
    std::vector<double> values; // rising, all within [low, high]
    std::vector<std::string> texts;
    const char* prefix = ""; // "", "k" or "M": put before the unit
};

// The labels for a strip from `low` to `high` (low < high) with room for about `room` labels
// (at least three are given when the range allows any round step at all).
AxisLabels axisLabels(double low, double high, int room);

} // namespace quarn::polling
