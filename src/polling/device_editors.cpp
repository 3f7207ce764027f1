/*
 * Lets a parameter set see one device tab's editors. describeEditors copies each editor's caption,
 * unit, indices, limits and converters into a description and keeps a pointer to the editor itself
 * at the same index, so descriptions[i] always matches editors[i]. The pointers point into
 * DeviceParameters::editors.
 */
#include "device_editors.hpp"

namespace quarn::polling {

std::size_t DeviceEditors::unreadCount() const {
    std::size_t count = 0;
    for (const Editor* editor : editors) {
        count += editor->holdsValue() ? 0 : 1;
    }
    return count;
}

std::optional<double> DeviceEditors::deviceValue(std::size_t editor) const {
    // An index out of range and an editor that has not read its value both give nullopt.
    if (editor >= editors.size() || !editors[editor]->holdsValue()) {
        return std::nullopt;
    }
    return editors[editor]->deviceValue;
}

DeviceEditors describeEditors(DeviceParameters& parameters) {
    DeviceEditors out;
    out.deviceType = parameters.deviceType;
    for (std::size_t e = 0; e < parameters.editors.size(); ++e) {
        Editor& editor = parameters.editors[e];
        EditorDescription d;
        d.caption = parameters.captionOf(e);
        d.unit = parameters.rowOf(e).unit;
        d.readIndex = editor.readIndex;
        d.writeIndex = editor.writeIndex;
        d.minimum = editor.minimum;
        d.maximum = editor.maximum;
        d.step = editor.step;
        d.toRegister = editor.toRegister;
        d.fromRegister = editor.fromRegister;
        out.descriptions.push_back(std::move(d));
        out.editors.push_back(&editor);
    }
    return out;
}

} // namespace quarn::polling
