/*
 * Writes the Parameters section for the device tab now shown. It counts the editors still waiting
 * for their value, then describes each editor and passes the descriptions to compareSet with the
 * editors' device values. That call compares them with the last parameter set unless the set is
 * for another device type. The table gives each editor's value and unit, plus the set's value and
 * a differs mark when a set was compared. The descriptions must stay in editor order, because
 * compareSet's ComparedRow::editor indexes back into them.
 */
#include <vector>

#include "inverter/decimal.hpp"
#include "polling/device_parameters.hpp"
#include "records/parameter_set.hpp"
#include "report/sections.hpp"

namespace quarn::polling::sections {

void writeParameters(Html& html, const SessionData& session, const ReportInputs& inputs) {
    html.section("parameters", "Parameters");
    const Device& device = session.device;
    const DeviceParameters* parameters = device.parametersOf(device.tab());
    // The tab is None while the device type is unknown, so there are no editors to list.
    if (parameters == nullptr) {
        html.note(std::string("No device tab: the device type is not known (") +
                  missingBecause(inputs.state) + ").");
        html.endSection();
        return;
    }
    const std::size_t count = parameters->editors.size();
    std::size_t reading = 0;
    for (const Editor& editor : parameters->editors) {
        // An editor that holds no value yet counts as still being read.
        reading += editor.holdsValue() ? 0 : 1;
    }
    html.raw("<p>").text(deviceTypeName(parameters->deviceType)).raw(" tab, ");
    html.text(std::to_string(count)).raw(count == 1 ? " parameter." : " parameters.");
    if (reading > 0) {
        html.raw(" <span class=\"missing\">")
            .text(std::to_string(reading) + " of " + std::to_string(count) + " still being read.")
            .raw("</span>");
    }
    html.raw("</p>\n");

    // The comparison with the last parameter set, as the parameter set window makes it.
    std::vector<EditorDescription> descriptions(count);
    // descriptions[i] belongs to editors[i]; compareSet's rows refer back by this index.
    for (std::size_t i = 0; i < count; ++i) {
        const Editor& e = parameters->editors[i];
        descriptions[i].caption = parameters->captionOf(i);
        descriptions[i].unit = parameters->rowOf(i).unit;
        descriptions[i].readIndex = e.readIndex;
        descriptions[i].writeIndex = e.writeIndex;
        descriptions[i].minimum = e.minimum;
        descriptions[i].maximum = e.maximum;
        descriptions[i].step = e.step;
    }
    const auto deviceValueOf = [&](std::size_t i) -> std::optional<double> {
        const Editor& e = parameters->editors[i];
        // An editor without a value reaches compareSet as nullopt rather than as its stale
        // deviceValue.
        return e.holdsValue() ? std::optional<double>(e.deviceValue) : std::nullopt;
    };
    const ParameterSet* set = inputs.lastSet;
    // This maps an editor index to its compared row, or null when the set has no row for that
    // editor.
    std::vector<const ComparedRow*> comparedOf(count, nullptr);
    std::vector<ComparedRow> compared;
    const std::string setName =
        set == nullptr ? std::string() : withheldOr(inputs, baseName(inputs.lastSetName));
    if (set != nullptr && set->deviceType != parameters->deviceType) {
        html.raw("<p>The last parameter set, ").text(setName).raw(", is of device type ");
        html.text(std::to_string(set->deviceType) + " (" + deviceTypeName(set->deviceType) +
                  "): not compared.</p>\n");
        // Dropping the set here also drops the set columns from the table below.
        set = nullptr;
    } else if (set != nullptr) {
        compared = compareSet(*set, descriptions, deviceValueOf);
        for (const ComparedRow& row : compared) {
            // These pointers point into `compared`, which is not changed afterwards, so they stay
            // valid for the table.
            comparedOf[row.editor] = &row;
        }
        std::size_t differing = 0;
        for (const ComparedRow& row : compared) {
            differing += row.differs ? 1 : 0;
        }
        html.raw("<p>Compared with the last parameter set ").text(setName).raw(": ");
        html.text(std::to_string(differing))
            .raw(differing == 1 ? " parameter differs" : " parameters differ");
        html.raw(" (marked).</p>\n");
    } else {
        html.raw("<p>No parameter set opened or applied: nothing compared.</p>\n");
    }

    html.raw("<table>\n<tr><th>Parameter</th><th>Value</th><th>Unit</th>");
    if (set != nullptr) {
        html.raw("<th>In the parameter set</th><th></th>");
    }
    html.raw("</tr>\n");
    for (std::size_t i = 0; i < count; ++i) {
        const Editor& e = parameters->editors[i];
        const ComparedRow* row = comparedOf[i];
        const bool differs = row != nullptr && row->differs;
        html.raw(differs ? "<tr class=\"differs\"><td>" : "<tr><td>");
        html.text(descriptions[i].caption).raw("</td><td class=\"n\">");
        if (e.holdsValue()) {
            html.text(valueText(e.deviceValue, e.step));
        } else {
            // While connected, a missing value is simply still being read. In any other state, the
            // state's reason is shown.
            html.missing(inputs.state == SessionState::Connected ? "being read"
                                                                 : missingBecause(inputs.state));
        }
        html.raw("</td><td>").text(descriptions[i].unit).raw("</td>");
        if (set != nullptr) {
            html.raw("<td class=\"n\">");
            // This editor has no counterpart in the set, so the set's cell shows it as missing.
            if (row == nullptr) {
                html.missing("not in the set");
            } else {
                // setRow indexes the set's own rows, whose stored text is shown as written in the
                // set.
                html.text(set->rows[row->setRow].valueText);
            }
            html.raw("</td><td>").raw(differs ? "differs" : "").raw("</td>");
        }
        html.raw("</tr>\n");
    }
    html.raw("</table>\n").endSection();
}

} // namespace quarn::polling::sections
