#include "parameter_panel.hpp"

#include "gui/parameters/round_robin.hpp"

namespace quarn::gui {

protocol::Request tickElements(std::span<const ParameterElement> elements, std::uint64_t& next,
                               bool maySend, const protocol::Response& response,
                               const protocol::Request& answered, std::int64_t now) {
    return tickRoundRobin(elements.size(), next, maySend,
                          [&](std::uint64_t i, bool elementMaySend) {
                              return std::visit(
                                  [&](auto* element) {
                                      return element->tick(elementMaySend, response, answered, now);
                                  },
                                  elements[i]);
                          });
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

} // namespace quarn::gui
