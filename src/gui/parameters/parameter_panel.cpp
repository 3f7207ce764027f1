/*
 * Applies the panel operations across a span of ParameterElement variants, visiting each
 * alternative with the same call. The tick goes through the shared round robin, with the `next`
 * cursor that the caller keeps between passes. The moment queries take the minimum, starting from
 * protocol::neverDue. The enable, disable and value checks run over every element.
 */
#include "parameter_panel.hpp"

#include <algorithm>

#include "gui/parameters/round_robin.hpp"
#include "protocol/due.hpp"

namespace quarn::gui {

protocol::Request tickElements(std::span<const ParameterElement> elements, std::uint64_t& next,
                               bool maySend, const protocol::Response& response,
                               const protocol::Request& answered, std::int64_t now) {
    // tickRoundRobin supplies each index and that element's send permission. Every element is
    // still ticked with the same response and answered request, so each can take an answer meant
    // for it.
    return tickRoundRobin(elements.size(), next, maySend,
                          [&](std::uint64_t i, bool elementMaySend) {
                              return std::visit(
                                  [&](auto* element) {
                                      return element->tick(elementMaySend, response, answered, now);
                                  },
                                  elements[i]);
                          });
}

std::int64_t elementsNextDue(std::span<const ParameterElement> elements) {
    // Starting from neverDue, an empty span, or one whose elements are never due, yields neverDue.
    std::int64_t due = protocol::neverDue;
    for (const ParameterElement& element : elements) {
        due = std::min(due, std::visit([](const auto* e) { return e->nextDue(); }, element));
    }
    return due;
}

std::int64_t elementsNextRequest(std::span<const ParameterElement> elements) {
    std::int64_t due = protocol::neverDue;
    for (const ParameterElement& element : elements) {
        due = std::min(due, std::visit([](const auto* e) { return e->nextRequest(); }, element));
    }
    return due;
}

void enableElements(std::span<const ParameterElement> elements) {
    for (const ParameterElement& element : elements) {
        std::visit([](auto* e) { e->enable(); }, element);
    }
}

void disableElements(std::span<const ParameterElement> elements) {
    for (const ParameterElement& element : elements) {
        std::visit([](auto* e) { e->disable(); }, element);
    }
}

namespace {

// Only Ready, Writing and Feedback count; any other state, such as before the first read, makes
// the panel report that it does not yet hold its values.
bool holdsValue(const RegisterEditor& editor) {
    return editor.state == RegisterEditor::Ready || editor.state == RegisterEditor::Writing ||
           editor.state == RegisterEditor::Feedback;
}
bool holdsValues(const WriteSingle* single) {
    return holdsValue(*single->editor);
}
template <std::size_t N>
bool holdsValues(const Curve<N>* curve) {
    // A curve holds values only when every point does; a curve with no editors counts as holding
    // them.
    for (const auto& editor : curve->editors) {
        if (!holdsValue(*editor)) {
            return false;
        }
    }
    return true;
}

} // namespace

bool elementsHoldValues(std::span<const ParameterElement> elements) {
    // Stops at the first element that lacks a value; an empty span gives true.
    for (const ParameterElement& element : elements) {
        if (!std::visit([](const auto* e) { return holdsValues(e); }, element)) {
            return false;
        }
    }
    return true;
}

} // namespace quarn::gui
