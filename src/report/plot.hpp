#pragma once
// A quantity's trend in the report: its caption, its smallest and largest value, and its curve as
// a PNG picture with the value labels left of it and the clock times below, laid out as the trend
// window draws a strip, on the same scale (trends/plot_scale.hpp).

#include <cstddef>
#include <cstdint>

#include "records/event_log.hpp"
#include "report/html.hpp"
#include "trends/trends.hpp"

namespace quarn::polling {

// The figure of `quantity` from `from` to `to` (ms, to > from); `index`: its place among the
// figures, which picks its colour.
void writeTrendFigure(Html& html, const TrendQuantity& quantity, std::int64_t from, std::int64_t to,
                      std::size_t index, LocalTimeOf localTime);

} // namespace quarn::polling
