/*
 * Builds the parameter set a save writes from the tab's editors and the device identity, and
 * drives an Apply. SetApply::start resets the record counts and starts the plan. Each later step
 * call feeds the current row's editor phase and shown value to ApplyPlan::step, requests the write
 * when the plan asks for it, and appends one record line for each row the plan finishes. oldText
 * carries a row's device value from its write to its record line. recordOutcome and outcome turn
 * the plan's state and the record counts into the closing sentence.
 */
#include "set_apply.hpp"

#include <numeric>
#include <utility>

namespace quarn::polling {

DeviceIdentity identityOf(const std::array<const char*, 3>& texts, const RegisterCache& cache,
                          const LiveValues& values) {
    DeviceIdentity identity;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        identity.texts[i] = texts[i];
    }
    if (cache[SoftwareVersionEntry].response.is(protocol::ResponseType::Text16)) {
        identity.softwareVersion = std::string(values.text(SoftwareVersionEntry).view());
    }
    return identity;
}

ParameterSet setOfEditors(const DeviceEditors& editors, const DeviceIdentity& identity,
                          std::string date, std::span<const std::size_t> chosen) {
    ParameterSet set;
    set.program = programVersion;
    set.date = std::move(date);
    set.deviceType = editors.deviceType;
    set.texts = identity.texts;
    set.softwareVersion = identity.softwareVersion;
    for (const std::size_t e : chosen) {
        const EditorDescription& d = editors.descriptions[e];
        const Editor& editor = *editors.editors[e];
        SetRow row;
        row.caption = d.caption;
        row.readIndex = d.readIndex;
        row.writeIndex = d.writeIndex;
        // An editor without a read value leaves word, value and valueText empty, and setFileText
        // writes such a row as absent.
        if (editor.holdsValue()) {
            row.word = editor.deviceWord;
            row.value = editor.deviceValue;
            row.valueText = valueText(editor.deviceValue, d.step);
        }
        set.rows.push_back(std::move(row));
    }
    return set;
}

ParameterSet setOfEditors(const DeviceEditors& editors, const DeviceIdentity& identity,
                          std::string date) {
    std::vector<std::size_t> every(editors.editors.size());
    std::iota(every.begin(), every.end(), std::size_t{0});
    return setOfEditors(editors, identity, std::move(date), every);
}

std::string setFileLines(const ParameterSet& set) {
    std::string text = setFileText(set);
    text.pop_back(); // the line writer adds the last line feed
    return text;
}

void SetApply::start(std::vector<std::size_t> chosen) {
    // The counts and the failure belong to one Apply, so recordOutcome speaks only of lines
    // written since this start.
    recordLinesWritten = 0;
    recordLinesLost = 0;
    recordFailure = {};
    plan.start(std::move(chosen));
}

void SetApply::step(const DeviceEditors* editors, bool connected,
                    const std::vector<ComparedRow>& rows, const ParameterSet& set,
                    const std::string& setPath, std::int64_t now) {
    // With no editors or no link the plan stops. A row the device had acknowledged finishes as
    // written and still gets its record line.
    if (editors == nullptr || !connected) {
        plan.linkLost();
        if (plan.rowFinished) {
            recordRow(rows[plan.rows[plan.finishedRow]], set, setPath, plan.lastResult);
        }
        return;
    }
    const ComparedRow& row = rows[plan.rows[plan.current]];
    Editor& editor = *editors->editors[row.editor];
    const EditorDescription& d = editors->descriptions[row.editor];
    const double fileValue = *set.rows[row.setRow].value;
    const EditorPhase phase = phaseOf(editor);
    // A value counts as shown only while the editor is Ready; in any other phase the plan gets
    // nothing to compare.
    const std::optional<double> shownValue =
        phase == EditorPhase::Ready ? std::optional<double>(editor.deviceValue) : std::nullopt;
    const ApplyPlan::Action action = plan.step(phase, shownValue, fileValue, d.step, now);
    // This is recorded before the Write branch below replaces oldText, so the finished row's line
    // carries its own old value.
    if (plan.rowFinished) {
        recordRow(rows[plan.rows[plan.finishedRow]], set, setPath, plan.lastResult);
    }
    if (action == ApplyPlan::Write) {
        // This row's editor alone, as its entry and send would: other edited points of the
        // same curve stay as they are.
        oldText = valueText(editor.deviceValue, d.step);
        // written() may finish the row at once, for example when the editor refuses because its
        // value already equals the file's.
        plan.written(requestWrite(editor, fileValue), now);
        if (plan.rowFinished) {
            recordRow(row, set, setPath, plan.lastResult);
        }
    }
}

void SetApply::recordRow(const ComparedRow& row, const ParameterSet& set,
                         const std::string& setPath, const std::string& result) {
    const std::string recordPath = recordPathFor(setPath);
    const std::string line =
        recordLine(recordTime ? recordTime() : std::string(), set.rows[row.setRow].caption, oldText,
                   set.rows[row.setRow].valueText, result);
    const WriteResult written =
        write != nullptr ? write(recordPath, true, line) : WriteResult{unknownWriteError};
    if (written) {
        ++recordLinesWritten;
        return;
    }
    // One word per Apply: the outcome keeps count of the rest.
    if (recordLinesLost++ == 0 && firstRecordLost) {
        firstRecordLost(recordPath, written);
    }
    recordFailure = written;
}

std::string SetApply::recordOutcome(const std::string& setPath) const {
    const std::string recordPath = recordPathFor(setPath);
    if (recordLinesLost == 0) {
        return "Record: " + recordPath;
    }
    const std::string reason = writeFailureReason(recordFailure);
    if (recordLinesWritten == 0) {
        return "No record was kept: " + recordPath + " could not be written (" + reason + ").";
    }
    // Part of the record is kept: with 3 lines written and 2 lost, this says "2 of its 5 lines",
    // with the reason of the last failure.
    return "Record: " + recordPath + ", but " + std::to_string(recordLinesLost) + " of its " +
           std::to_string(recordLinesLost + recordLinesWritten) + " lines could not be written (" +
           reason + ").";
}

std::string SetApply::outcome(const std::vector<ComparedRow>& rows, const ParameterSet& set,
                              const std::string& setPath) const {
    const std::size_t total = plan.rows.size();
    if (plan.state == ApplyPlan::Done) {
        return "Applied " + std::to_string(total) + " of " + std::to_string(total) +
               "; every value read back equal. " + recordOutcome(setPath);
    }
    // No sentence is given while idle, while running, or for a stop positioned past the last row.
    if (plan.state != ApplyPlan::Stopped || plan.current >= total) {
        return "";
    }
    const std::string& caption = set.rows[rows[plan.rows[plan.current]].setRow].caption;
    // The stopped row counts as written when the device acknowledged it: it most likely holds
    // the new value, only its read-back is missing.
    const std::size_t written = plan.writtenNotReadBack ? 1 : 0;
    return "Stopped at " + std::to_string(plan.current + 1) + " of " + std::to_string(total) +
           ", \"" + caption + "\": " + plan.reason + ". " + std::to_string(plan.current) +
           " applied, " + (written != 0 ? "1 written, not read back, " : "") +
           std::to_string(total - plan.current - written) + " not. " + recordOutcome(setPath);
}

} // namespace quarn::polling
