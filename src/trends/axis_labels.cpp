/*
 * Picks the value labels for a trend strip. A 1-2-5 step is chosen so that about `room` labels
 * fit, the multiples of that step inside the range are listed, and the step is made finer until at
 * least three fit. A k or M scale is then chosen from the larger end of the range. Each value is
 * printed with just the decimals that the scaled step needs.
 */
#include "axis_labels.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace quarn::polling {

namespace {

// The round step just below `step`: 1, 2 or 5 times a power of ten.
double smallerStep(double step) {
    // The small lift keeps an exact power of ten from flooring one decade low. The result steps
    // down 5 to 2, 2 to 1 and 1 to 0.5.
    const double power = std::pow(10.0, std::floor(std::log10(step) + 1e-9));
    const double m = step / power;
    if (m > 5.0 - 1e-6) {
        return 2 * power;
    }
    if (m > 2.0 - 1e-6) {
        return power;
    }
    return 0.5 * power;
}

// The round step of at least `target`.
double roundStepAbove(double target) {
    // Example: the range 0 to 7 with room 5 gives a target of 1.4 and a power of 1, so the first
    // multiple to reach it is 2.
    const double power = std::pow(10.0, std::floor(std::log10(target)));
    for (double m : {1.0, 2.0, 5.0}) {
        if (m * power >= target * (1 - 1e-9)) {
            return m * power;
        }
    }
    return 10.0 * power;
}

void fill(AxisLabels& labels, double low, double high) {
    labels.values.clear();
    const double step = labels.step;
    // The tolerances keep an end that division leaves just outside the range. With step 2 over 0
    // to 7 this lists 0, 2, 4 and 6.
    for (double k = std::ceil(low / step - 1e-9); k * step <= high + step * 1e-9; k += 1) {
        // An index near zero writes an exact 0 so that no label reads "-0".
        labels.values.push_back(std::abs(k) < 0.5 ? 0.0 : k * step);
    }
}

} // namespace

AxisLabels axisLabels(double low, double high, int room) {
    AxisLabels labels;
    // An empty, reversed or non-finite range gets no labels and keeps the step 1.
    if (!(high > low) || !std::isfinite(low) || !std::isfinite(high)) {
        return labels;
    }
    const int wanted = std::max(room, 3);
    labels.step = roundStepAbove((high - low) / wanted);
    fill(labels, low, high);
    while (labels.values.size() < 3) {
        labels.step = smallerStep(labels.step);
        fill(labels, low, high);
    }
    const double largest = std::max(std::abs(low), std::abs(high));
    double divisor = 1;
    if (largest >= 1e6) {
        divisor = 1e6;
        labels.prefix = "M";
    } else if (largest >= 1e4) {
        divisor = 1e3;
        labels.prefix = "k";
    }
    // As many decimals as the step needs, in the unit the labels are written in.
    const double shownStep = labels.step / divisor;
    // Example: a shown step of 0.5 gives ceil(0.301), which is 1 decimal. Steps of 1 or more give
    // none.
    const int decimals =
        std::clamp(static_cast<int>(std::ceil(-std::log10(shownStep) - 1e-9)), 0, 12);
    for (double v : labels.values) {
        char text[48];
        std::snprintf(text, sizeof text, "%.*f", decimals, v / divisor);
        labels.texts.emplace_back(text);
    }
    return labels;
}

} // namespace quarn::polling
