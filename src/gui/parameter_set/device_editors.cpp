/*
 * Turns a device tab's parameter elements into one DeviceEditors. For each editor it pushes a
 * description, the editor pointer and a send callback at the same time, so index i names the same
 * editor in all three vectors. A curve of N points adds N entries, and every one of them calls the
 * whole curve's send. holdsDeviceValue decides which editors count as read, both for unreadCount
 * and for deviceValue.
 */
#include "device_editors.hpp"

#include <string>
#include <variant>

namespace quarn::gui {

namespace {

// Limits and step come from the editor's spinner as it is now; a missing unit becomes "".
polling::EditorDescription describe(const RegisterEditor& editor, std::string caption,
                                    const char* unit) {
    polling::EditorDescription d;
    d.caption = std::move(caption);
    d.unit = unit != nullptr ? unit : "";
    d.readIndex = editor.readIndex;
    d.writeIndex = editor.writeIndex;
    d.minimum = editor.spinner->minimum();
    d.maximum = editor.spinner->maximum();
    d.step = editor.spinner->step();
    d.toRegister = editor.toRegister;
    d.fromRegister = editor.fromRegister;
    return d;
}

void add(DeviceEditors& out, WriteSingle* single) {
    out.descriptions.push_back(
        describe(*single->editor, single->labelBox->label(), single->sendButton->unitBox->label()));
    out.editors.push_back(single->editor.get());
    out.sends.emplace_back([single] { single->sendCallback(); });
}

// Each point's caption gets " point <j>", j from 0; all points share the curve's unit.
template <std::uint64_t N>
void add(DeviceEditors& out, Curve<N>* curve) {
    for (std::size_t j = 0; j < N; ++j) {
        out.descriptions.push_back(
            describe(*curve->editors[j],
                     std::string(curve->labelBox->label()) + " point " + std::to_string(j),
                     curve->sendButton->unitBox->label()));
        out.editors.push_back(curve->editors[j].get());
        out.sends.emplace_back([curve] { curve->sendCallback(); });
    }
}

} // namespace

// Ready, Writing and Feedback hold a value read from the device; any other state counts as unread.
bool holdsDeviceValue(const RegisterEditor& editor) {
    return editor.state == RegisterEditor::Ready || editor.state == RegisterEditor::Writing ||
           editor.state == RegisterEditor::Feedback;
}

std::size_t DeviceEditors::unreadCount() const {
    std::size_t count = 0;
    for (const RegisterEditor* editor : editors) {
        count += holdsDeviceValue(*editor) ? 0 : 1;
    }
    return count;
}

// An index past the end, or an editor without a device value, gives no value.
std::optional<double> DeviceEditors::deviceValue(std::size_t editor) const {
    if (editor >= editors.size() || !holdsDeviceValue(*editors[editor])) {
        return std::nullopt;
    }
    return editors[editor]->deviceValue;
}

DeviceEditors describeEditors(std::span<const ParameterElement> elements,
                              std::uint16_t deviceType) {
    DeviceEditors out;
    out.deviceType = deviceType;
    for (const ParameterElement& element : elements) {
        // std::visit calls the add overload for the element's pointer type: a single parameter or
        // a curve.
        std::visit([&](auto* e) { add(out, e); }, element);
    }
    return out;
}

} // namespace quarn::gui
