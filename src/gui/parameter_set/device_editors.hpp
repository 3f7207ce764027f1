#pragma once
// The editors of one device tab as a parameter set sees them: each editor's description for the
// polling layer (caption, indices, limits, converters, taken from the panel's own elements), the
// editor itself, and the element's send, which the Apply presses as the arrow button does.

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "gui/parameters/parameter_panel.hpp"
#include "gui/parameters/register_editor.hpp"
#include "polling/parameter_set.hpp"

namespace quarn::gui {

struct DeviceEditors {
    std::uint16_t deviceType = 0;
    std::vector<polling::EditorDescription> descriptions; // one per editor, in element order
    std::vector<RegisterEditor*> editors;
    std::vector<std::function<void()>> sends; // the send callback of each editor's element

    // Editors that have not yet read their value from the device.
    std::size_t unreadCount() const;
    // The editor's device value while it holds one.
    std::optional<double> deviceValue(std::size_t editor) const;
};

// Every editor of every element, curve points as "<caption> point <j>".
DeviceEditors describeEditors(std::span<const ParameterElement> elements, std::uint16_t deviceType);

// An editor holds a value read from the device (Ready, or writing one since).
bool holdsDeviceValue(const RegisterEditor& editor);

} // namespace quarn::gui
