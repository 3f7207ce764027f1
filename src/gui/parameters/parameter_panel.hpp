#pragma once
// What the Battery, Solar and Wind panels share: their elements are single-register editors and
// curve rows, ticked together as one client of the scheduler with a round robin over them, and
// enabled or disabled together when their tab is added or removed.

#include <cstdint>
#include <span>
#include <variant>

#include "gui/parameters/curve.hpp"
#include "gui/parameters/write_single.hpp"
#include "protocol/request.hpp"
#include "protocol/response.hpp"

namespace quarn::gui {

// One element of a parameter panel; the panel's widget tree owns it.
using ParameterElement = std::variant<WriteSingle*, Curve<3>*, Curve<5>*, Curve<8>*, Curve<10>*>;

// Every element is built with floating-point input, this height and this send button width.
inline constexpr std::uint8_t floatInput = 1;
inline constexpr int elementHeight = 65;
inline constexpr int sendButtonWidth = 30;

// The panel's client tick: every element is ticked, at most one request is put forward, and
// the element at or after `next` gets the first chance.
protocol::Request tickElements(std::span<const ParameterElement> elements, std::uint64_t& next,
                               bool maySend, const protocol::Response& response,
                               const protocol::Request& answered, std::int64_t now);
// The earliest of the elements' moments (RegisterEditor::nextDue, nextRequest).
std::int64_t elementsNextDue(std::span<const ParameterElement> elements);
std::int64_t elementsNextRequest(std::span<const ParameterElement> elements);
void enableElements(std::span<const ParameterElement> elements);
void disableElements(std::span<const ParameterElement> elements);
// True when every editor of every element has read its device value (Ready, or writing since).
bool elementsHoldValues(std::span<const ParameterElement> elements);

} // namespace quarn::gui
