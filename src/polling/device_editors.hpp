#pragma once
// The editors of one device tab as a parameter set sees them: each editor's description
// (caption, indices, limits, converters, taken from the device's element table) and the editor
// itself, whose state a save reads and to which Apply hands its values.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "polling/device_parameters.hpp"
#include "polling/editor.hpp"

namespace quarn::polling {

// One editor of a device tab, as data: what a file line must match and what limits its value.
struct EditorDescription {
    std::string caption; // a curve point: "<curve caption> point <j>"
    std::string unit;
    std::uint8_t readIndex = 0;
    std::uint8_t writeIndex = 0;
    double minimum = 0;
    double maximum = 0;
    double step = 1;
    std::function<std::uint16_t(double)> toRegister;
    std::function<double(std::uint16_t)> fromRegister;
};

struct DeviceEditors {
    std::uint16_t deviceType = 0;
    std::vector<EditorDescription> descriptions; // one per editor, in element order
    std::vector<Editor*> editors;

    // Editors that have not yet read their value from the device.
    std::size_t unreadCount() const;
    // The editor's device value while it holds one.
    std::optional<double> deviceValue(std::size_t editor) const;
};

// Every editor of every element, curve points as "<caption> point <j>".
DeviceEditors describeEditors(DeviceParameters& parameters);

} // namespace quarn::polling
