/*
 * Reads and writes parameter set files, compares a set with the device, and drives writing its
 * rows. The file is ';'-separated text: a magic line, header keys in a fixed order, the column
 * line, one line per parameter, and an "end" line with the row count, as setFileText writes and
 * readSetText checks. readSetText checks rows against the editor descriptions of the set's device
 * type. It reports the first value outside its limits or grid apart from structural errors.
 * compareSet and refreshComparison pair file rows with editors and device values; ApplyPlan,
 * stepped with each editor's phase, writes chosen rows one after another and judges the read-back.
 */
#include "parameter_set.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace quarn::polling {

#ifndef ONDRIX_VERSION
#define ONDRIX_VERSION "unknown"
#endif
const char* const programVersion = ONDRIX_VERSION;

namespace {

constexpr std::string_view magic = "ondrix parameter set";
constexpr std::string_view formatVersion = "1";
constexpr std::string_view absentText = "absent";
constexpr std::string_view columnsLine = "caption;read index;write index;register word;value";

// n separators give n + 1 fields, so an empty line gives one empty field and "a;;b" gives three.
std::vector<std::string_view> splitFields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= line.size(); ++i) {
        if (i == line.size() || line[i] == ';') {
            fields.push_back(line.substr(start, i - start));
            start = i + 1;
        }
    }
    return fields;
}

// The whole text must be one number that fits Number: trailing characters, a leading '+' or a
// value out of range fail, so "70000" is refused for a std::uint16_t.
template <class Number>
bool parseNumber(std::string_view text, Number& out) {
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, out);
    return ec == std::errc() && ptr == end && !text.empty();
}

// Texts over 40 characters are refused before copying. strtod needs a NUL-ended text, hence the
// copy. errno catches out-of-range values, the end check catches trailing characters, and isfinite
// refuses "inf" and "nan", which strtod accepts.
bool parseDouble(std::string_view text, double& out) {
    if (text.empty() || text.size() > 40) {
        return false;
    }
    const std::string copy(text);
    char* end = nullptr;
    // strtod only sets errno on failure, so it is cleared first.
    errno = 0;
    out = std::strtod(copy.c_str(), &end);
    return errno == 0 && end == copy.c_str() + copy.size() && std::isfinite(out);
}

} // namespace

// As the spinner counts them: the fraction digits of the step printed with twelve decimals,
// trailing zeros left off.
int decimalsOf(double step) {
    char text[64];
    std::snprintf(text, sizeof text, "%.12f", step);
    std::string_view s(text);
    const std::size_t point = s.find('.');
    if (point == std::string_view::npos) {
        return 0;
    }
    // A step of 0.05 prints "0.050000000000", which loses its trailing zeros and gives 2; a step
    // of 1 gives 0. Twelve decimals hide the binary error of steps such as 0.1.
    std::size_t last = s.size();
    while (last > point + 1 && s[last - 1] == '0') {
        --last;
    }
    return static_cast<int>(last - point - 1);
}

std::string valueText(double value, double step) {
    char text[64];
    // The value is printed with the step's decimals: with step 0.1, 230.04 prints as "230.0".
    std::snprintf(text, sizeof text, "%.*f", decimalsOf(step), value);
    return text;
}

bool sameGridPoint(double a, double b, double step) {
    // Equal when each lies within half a step of the other, edges included: with step 2, 10 and 11
    // match, 10 and 11.5 do not.
    return !(a - step / 2 > b || b > a + step / 2);
}

double gridPoint(double value, double minimum, double step) {
    // Rounds to the nearest point of the grid that starts at minimum: with minimum 0.5, step 1 and
    // value 2.3, round(1.8) = 2, then (2 + 0.5) × 1 = 2.5.
    return (std::round((value - minimum) / step) + minimum / step) * step;
}

// Keeps a text within one field of one line. Backslash, ';', LF, CR and tab get two-character
// escapes, other control bytes become "\xHH" (0x01 becomes "\x01"), and bytes from 0x80 up stay.
std::string escapeSetText(std::string_view text) {
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\') {
            out += "\\\\";
        } else if (c == ';') {
            out += "\\;";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (byte < 0x20 || byte == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", byte);
            out += hex;
        } else {
            out += c;
        }
    }
    return out;
}

// Reverses escapeSetText. A backslash before any other character yields that character ("\;" gives
// ';'), and a backslash at the very end stays. "\x" without two hex digits yields 'x' and leaves
// the characters after it as text.
std::string unescapeSetText(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char c = text[++i];
        unsigned hexValue = 0;
        if (c == 'n') {
            out += '\n';
        } else if (c == 'r') {
            out += '\r';
        } else if (c == 't') {
            out += '\t';
        } else if (c == 'x' && i + 2 < text.size() &&
                   std::from_chars(text.data() + i + 1, text.data() + i + 3, hexValue, 16).ptr ==
                       text.data() + i + 3) {
            out += static_cast<char>(hexValue);
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

// Writes the lines in the order readSetText demands. A missing software version, word or value is
// written as "absent", and a row's value goes out as its stored valueText, not reprinted from the
// number.
std::string setFileText(const ParameterSet& set) {
    std::string out;
    out.append(magic).append(";").append(formatVersion).append("\n");
    out.append("program;").append(escapeSetText(set.program)).append("\n");
    out.append("date;").append(escapeSetText(set.date)).append("\n");
    out.append("device type;").append(std::to_string(set.deviceType)).append("\n");
    for (std::size_t i = 0; i < set.texts.size(); ++i) {
        out.append("text ")
            .append(std::to_string(i + 1))
            .append(";")
            .append(escapeSetText(set.texts[i]))
            .append("\n");
    }
    out.append("software version;")
        .append(set.softwareVersion ? escapeSetText(*set.softwareVersion) : std::string(absentText))
        .append("\n");
    out.append(columnsLine).append("\n");
    for (const SetRow& row : set.rows) {
        out.append(escapeSetText(row.caption))
            .append(";")
            .append(std::to_string(row.readIndex))
            .append(";")
            .append(std::to_string(row.writeIndex))
            .append(";")
            .append(row.word ? std::to_string(*row.word) : std::string(absentText))
            .append(";")
            .append(row.value ? row.valueText : std::string(absentText))
            .append("\n");
    }
    out.append("end;").append(std::to_string(set.rows.size())).append("\n");
    return out;
}

std::string SetFileError::message() const {
    if (line == 0) {
        return path + ": " + reason;
    }
    return path + ", line " + std::to_string(line) + ": " + reason;
}

SetFileReading readSetText(std::string_view text, const std::string& path,
                           const DescriptionsOf& descriptionsOf) {
    SetFileReading reading;
    ParameterSet& set = reading.set;
    std::size_t lineNumber = 0;
    // A byte-order mark before the first line (Notepad before 2019, Excel's "CSV UTF-8") is not
    // part of the text.
    constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
    std::size_t position = text.starts_with(byteOrderMark) ? byteOrderMark.size() : 0;
    // Stores the error and returns a copy of the reading, with the rows read so far.
    const auto fail = [&](std::size_t line, std::string reason) {
        reading.error = SetFileError{path, line, std::move(reason)};
        return reading;
    };
    // The next line without its line end; false at the end of the text.
    const auto nextLine = [&](std::string_view& line) {
        if (position >= text.size()) {
            return false;
        }
        std::size_t end = text.find('\n', position);
        const bool hasEnd = end != std::string_view::npos;
        if (!hasEnd) {
            end = text.size();
        }
        line = text.substr(position, end - position);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        // A last line without '\n' ends the text; a text ending in '\n' yields no extra empty
        // line.
        position = hasEnd ? end + 1 : end;
        ++lineNumber;
        return true;
    };
    std::string_view line;
    if (!nextLine(line) || splitFields(line).size() != 2 || splitFields(line)[0] != magic) {
        return fail(lineNumber == 0 ? 0 : 1, "not a parameter set (no \"ondrix parameter set\")");
    }
    // Checked apart from the magic so that the message can name the unknown format.
    if (splitFields(line)[1] != formatVersion) {
        return fail(1, "parameter set format " + std::string(splitFields(line)[1]) +
                           " is not known to this program");
    }
    // The header, key by key, in this order.
    const std::string_view keys[] = {"program", "date",   "device type",     "text 1",
                                     "text 2",  "text 3", "software version"};
    // Each header line is "key;value" with its key in exactly this order; the value is everything
    // after the first ';'.
    for (const std::string_view key : keys) {
        if (!nextLine(line)) {
            return fail(lineNumber,
                        "cut short: the header ends before \"" + std::string(key) + "\"");
        }
        const std::size_t separator = line.find(';');
        if (separator == std::string_view::npos || line.substr(0, separator) != key) {
            return fail(lineNumber, "expected \"" + std::string(key) + ";...\"");
        }
        const std::string_view value = line.substr(separator + 1);
        if (key == "program") {
            set.program = unescapeSetText(value);
        } else if (key == "date") {
            set.date = unescapeSetText(value);
        } else if (key == "device type") {
            if (!parseNumber(value, set.deviceType)) {
                return fail(lineNumber, "device type \"" + std::string(value) +
                                            "\" is not a number from 0 to 65535");
            }
        } else if (key == "software version") {
            if (value == absentText) {
                set.softwareVersion.reset();
            } else {
                set.softwareVersion = unescapeSetText(value);
            }
        } else {
            // The last digit picks the slot: "text 2" fills texts[1].
            set.texts[static_cast<std::size_t>(key.back() - '1')] = unescapeSetText(value);
        }
    }
    if (!nextLine(line)) {
        return fail(lineNumber, "cut short: no parameter lines");
    }
    if (line != columnsLine) {
        return fail(lineNumber, "expected the column line \"" + std::string(columnsLine) + "\"");
    }
    const std::span<const EditorDescription> editors = descriptionsOf(set.deviceType);
    if (editors.empty()) {
        return fail(4, "device type " + std::to_string(set.deviceType) +
                           " has no parameters in this program");
    }
    while (true) {
        if (!nextLine(line)) {
            return fail(lineNumber, "cut short: no \"end\" line after " +
                                        std::to_string(set.rows.size()) + " parameters");
        }
        const std::vector<std::string_view> fields = splitFields(line);
        // The loop ends only here or on an error; the count must equal the rows read, so a lost or
        // added parameter line is noticed.
        if (fields.size() == 2 && fields[0] == "end") {
            std::size_t count = 0;
            if (!parseNumber(fields[1], count) || count != set.rows.size()) {
                return fail(lineNumber, "the end line counts " + std::string(fields[1]) +
                                            " parameters, the file holds " +
                                            std::to_string(set.rows.size()));
            }
            break;
        }
        if (fields.size() != 5) {
            return fail(lineNumber, "a parameter line has five fields separated by ';', this "
                                    "one has " +
                                        std::to_string(fields.size()));
        }
        SetRow row;
        row.line = lineNumber;
        row.caption = unescapeSetText(fields[0]);
        if (!parseNumber(fields[1], row.readIndex) || !parseNumber(fields[2], row.writeIndex)) {
            return fail(lineNumber, "read and write index must be numbers from 0 to 255");
        }
        // Editors are matched by the unescaped caption; the first with that caption is used.
        const EditorDescription* editor = nullptr;
        for (const EditorDescription& e : editors) {
            if (e.caption == row.caption) {
                editor = &e;
                break;
            }
        }
        if (editor == nullptr) {
            return fail(lineNumber, "unknown parameter \"" + row.caption + "\" for a " +
                                        deviceTypeName(set.deviceType) + " device");
        }
        if (editor->readIndex != row.readIndex || editor->writeIndex != row.writeIndex) {
            return fail(lineNumber, "\"" + row.caption + "\" is read at index " +
                                        std::to_string(editor->readIndex) +
                                        " and written at index " +
                                        std::to_string(editor->writeIndex) + ", not " +
                                        std::string(fields[1]) + " and " + std::string(fields[2]));
        }
        // Each caption may appear once; the message names the line of the first one.
        for (const SetRow& earlier : set.rows) {
            if (earlier.caption == row.caption) {
                return fail(lineNumber, "\"" + row.caption + "\" stands twice (also on line " +
                                            std::to_string(earlier.line) + ")");
            }
        }
        // Word and value go together: both "absent" or both numbers.
        const bool wordAbsent = fields[3] == absentText;
        const bool valueAbsent = fields[4] == absentText;
        if (wordAbsent != valueAbsent) {
            return fail(lineNumber, "register word and value must both be given or both absent");
        }
        if (!wordAbsent) {
            std::uint16_t word = 0;
            double value = 0;
            if (!parseNumber(fields[3], word)) {
                return fail(lineNumber, "register word \"" + std::string(fields[3]) +
                                            "\" is not a number from 0 to 65535");
            }
            if (!parseDouble(fields[4], value)) {
                return fail(lineNumber, "value \"" + std::string(fields[4]) + "\" is not a number");
            }
            // The word records what the device held; it must fit the value, so that a value
            // changed by hand without its word is noticed.
            if (editor->fromRegister &&
                !sameGridPoint(editor->fromRegister(word), value, editor->step)) {
                return fail(lineNumber, "register word " + std::to_string(word) + " stands for " +
                                            valueText(editor->fromRegister(word), editor->step) +
                                            ", not " + std::string(fields[4]));
            }
            row.word = word;
            row.valueText = std::string(fields[4]);
            const double point = gridPoint(value, editor->minimum, editor->step);
            // Off the grid: further from a grid point than the rounding to the printed decimals
            // (with a margin for the binary value) explains (a point of 0.062055 steps printed with
            // six decimals is up to 5e-7 off), and never more than a thousandth of a step.
            const double tolerance = std::max(
                1e-6 * editor->step,
                std::min(0.6 * std::pow(10.0, -decimalsOf(editor->step)), 1e-3 * editor->step));
            // Only the first value problem is kept in valueError; unlike error it does not stop
            // reading, and later rows are still checked. With step 0.1 the tolerance is max(1e-7,
            // min(0.06, 1e-4)) = 1e-4; with step 1 it is max(1e-6, min(0.6, 1e-3)) = 1e-3.
            if (!reading.valueError) {
                if (value < editor->minimum - tolerance || value > editor->maximum + tolerance) {
                    reading.valueError = SetFileError{
                        path, lineNumber,
                        "\"" + row.caption + "\" " + std::string(fields[4]) +
                            " is outside its limits " + valueText(editor->minimum, editor->step) +
                            " to " + valueText(editor->maximum, editor->step)};
                } else if (std::fabs(value - point) > tolerance) {
                    reading.valueError = SetFileError{
                        path, lineNumber,
                        "\"" + row.caption + "\" " + std::string(fields[4]) +
                            " is off its step grid of " + valueText(editor->step, editor->step)};
                }
            }
            // A value within tolerance is stored as its exact grid point, one off the grid as
            // read; valueText keeps the file's spelling either way.
            row.value = std::fabs(value - point) <= tolerance ? point : value;
        } else {
            // An absent row has no word or value, and its valueText is "absent", so setFileText
            // writes it back the same.
            row.valueText = std::string(absentText);
        }
        set.rows.push_back(std::move(row));
    }
    // Only the line right after the end line is looked at: it must be empty or missing.
    if (nextLine(line) && !line.empty()) {
        return fail(lineNumber, "text after the end line");
    }
    return reading;
}

SetFileReading readSetFile(std::FILE* file, const std::string& path,
                           const DescriptionsOf& descriptionsOf) {
    const auto refused = [&path](const char* reason) {
        SetFileReading reading;
        reading.error = SetFileError{path, 0, reason};
        return reading;
    };
    if (file == nullptr) {
        return refused("could not be opened");
    }
    // Read in pieces up to the limit: the length is not asked first, as a 32-bit file offset
    // (Windows' ftell) cannot tell it for the very files the limit is there for.
    std::string text;
    char piece[16384];
    for (;;) {
        const std::size_t got = std::fread(piece, 1, sizeof piece, file);
        text.append(piece, got);
        // Checked after every piece, so reading stops as soon as the text reaches the limit
        // instead of reading the whole file first.
        if (text.size() >= maximumSetFileBytes) {
            return refused("is 50 MB or larger; a parameter set is a few kB");
        }
        // A short read means end of file or an error; ferror below tells them apart.
        if (got < sizeof piece) {
            break;
        }
    }
    if (std::ferror(file) != 0) {
        return refused("could not be read");
    }
    return readSetText(text, path, descriptionsOf);
}

// Recomputes each compared row from the current device value. It sets the device text with the
// step's decimals and differs: with both values present, differs means not on the same grid point;
// otherwise it means one is present and the other missing. The tick is cleared where nothing
// differs or the file has no value, so it remains only on rows that differ and can be written.
void refreshComparison(std::vector<ComparedRow>& rows, const ParameterSet& set,
                       std::span<const EditorDescription> editors,
                       const DeviceValueOf& deviceValueOf) {
    for (ComparedRow& row : rows) {
        const SetRow& fileRow = set.rows[row.setRow];
        const EditorDescription& editor = editors[row.editor];
        const std::optional<double> device = deviceValueOf(row.editor);
        row.deviceText = device ? valueText(*device, editor.step) : std::string();
        if (fileRow.value && device) {
            row.differs = !sameGridPoint(*fileRow.value, *device, editor.step);
        } else {
            row.differs = fileRow.value.has_value() != device.has_value();
        }
        if (!row.differs || !fileRow.value) {
            row.ticked = false;
        }
    }
}

// Pairs each file row with the first editor matching its caption and both indexes, in the file's
// order; a row without such an editor gets no compared row.
std::vector<ComparedRow> compareSet(const ParameterSet& set,
                                    std::span<const EditorDescription> editors,
                                    const DeviceValueOf& deviceValueOf) {
    std::vector<ComparedRow> rows;
    for (std::size_t i = 0; i < set.rows.size(); ++i) {
        for (std::size_t e = 0; e < editors.size(); ++e) {
            if (editors[e].caption == set.rows[i].caption &&
                editors[e].readIndex == set.rows[i].readIndex &&
                editors[e].writeIndex == set.rows[i].writeIndex) {
                rows.push_back(ComparedRow{i, e, {}, false, false});
                break;
            }
        }
    }
    refreshComparison(rows, set, editors, deviceValueOf);
    return rows;
}

// Only a final ".par" in this case, on a name longer than that ending, is replaced: "a.par" with
// stamp S gives "a.backup-S.par", and "a.txt" gives "a.txt.backup-S.par".
std::string backupPathFor(const std::string& path, std::string_view stamp) {
    std::string stem = path;
    constexpr std::string_view extension = ".par";
    if (stem.size() > extension.size() &&
        stem.compare(stem.size() - extension.size(), extension.size(), extension) == 0) {
        stem.resize(stem.size() - extension.size());
    }
    return stem + ".backup-" + std::string(stamp) + ".par";
}

// "a.par" gives "a.record.txt", and "a.txt" gives "a.txt.record.txt".
std::string recordPathFor(const std::string& path) {
    std::string stem = path;
    constexpr std::string_view extension = ".par";
    if (stem.size() > extension.size() &&
        stem.compare(stem.size() - extension.size(), extension.size(), extension) == 0) {
        stem.resize(stem.size() - extension.size());
    }
    return stem + ".record.txt";
}

// Only the caption is escaped; time, old and new value and result are written as given.
std::string recordLine(std::string_view time, std::string_view caption, std::string_view oldValue,
                       std::string_view newValue, std::string_view result) {
    std::string line;
    line.append(time).append(";").append(escapeSetText(caption)).append(";");
    line.append(oldValue).append(";").append(newValue).append(";").append(result);
    return line;
}

// An empty list is Done at once. sawFailure and sawProgress are cleared by written() before
// Waiting is entered.
void ApplyPlan::start(std::vector<std::size_t> rows_) {
    rows = std::move(rows_);
    current = 0;
    reason.clear();
    lastResult.clear();
    rowFinished = false;
    writtenNotReadBack = false;
    sawAcknowledged = false;
    state = rows.empty() ? Done : WriteDue;
}

// finishedRow takes the index before current advances, so it names the row that ended. A failure
// stops the plan and keeps its result as reason.
void ApplyPlan::finishRow(const char* result, bool ok) {
    lastResult = result;
    rowFinished = true;
    finishedRow = current;
    if (ok) {
        ++current;
        state = current == rows.size() ? Done : WriteDue;
    } else {
        state = Stopped;
        reason = result;
    }
}

// Each editor state that is neither ready, disabled nor showing feedback counts as Busy.
EditorPhase phaseOf(const Editor& editor) {
    switch (editor.state) {
    case Editor::Ready:
        return EditorPhase::Ready;
    case Editor::Disabled:
        return EditorPhase::Disabled;
    case Editor::Feedback:
        return editor.shows == EditorShows::Failed ? EditorPhase::Failed
                                                   : EditorPhase::Acknowledged;
    case Editor::ReadDue:
    case Editor::Reading:
    case Editor::Writing:
        break;
    }
    return EditorPhase::Busy;
}

// Called with the phase of the current row's editor each time round. In WriteDue it returns Write
// once that editor is Ready; the caller then writes and reports through written(). In Waiting, a
// Ready phase counts only after the editor has left Ready at least once, so the Ready seen before
// the editor takes up the write is not taken for the read-back. rowFinished is true only after the
// call that ended a row.
ApplyPlan::Action ApplyPlan::step(EditorPhase phase, std::optional<double> shown, double expected,
                                  double gridStep, std::int64_t now) {
    rowFinished = false;
    switch (state) {
    case WriteDue:
        if (phase == EditorPhase::Disabled) {
            linkLost();
            return Nothing;
        }
        // An editor still busy with its own read is waited for: its value must be the device's.
        return phase == EditorPhase::Ready ? Write : Nothing;
    case Waiting:
        if (phase == EditorPhase::Disabled) {
            linkLost();
            return Nothing;
        }
        if (phase == EditorPhase::Failed) {
            sawFailure = true;
        }
        if (phase == EditorPhase::Acknowledged) {
            sawAcknowledged = true;
        }
        if (phase != EditorPhase::Ready) {
            sawProgress = true;
        }
        if (sawProgress && phase == EditorPhase::Ready) {
            if (sawFailure) {
                finishRow("write failed (the device did not acknowledge it)", false);
            } else if (!shown || !sameGridPoint(*shown, expected, gridStep)) {
                finishRow("read back a different value", false);
            } else {
                finishRow("read back equal", true);
            }
        } else if (now - writtenAt > rowTimeoutMicros) {
            finishRow("no read-back within 30 s", false);
            // A write that was acknowledged and did not fail still stops the plan, but its result
            // says it was written; reason keeps the timeout text.
            writtenNotReadBack = sawAcknowledged && !sawFailure;
            if (writtenNotReadBack) {
                lastResult = "written, not read back within 30 s";
            }
        }
        return Nothing;
    case Idle:
    case Done:
    case Stopped:
        break;
    }
    return Nothing;
}

// Clears the previous row's flags before the wait begins.
void ApplyPlan::written(bool sent, std::int64_t now) {
    writtenAt = now;
    sawFailure = false;
    sawProgress = false;
    sawAcknowledged = false;
    if (sent) {
        state = Waiting;
    } else {
        // The editor already held the value: nothing to write, nothing to read back.
        finishRow("already equal, not written", true);
    }
}

// Does nothing unless running(). A lost link stops the plan. rowFinished is set only when a write
// was waiting for its read-back, and writtenNotReadBack only when that write was acknowledged
// without a failure.
void ApplyPlan::linkLost() {
    rowFinished = false;
    if (!running()) {
        return;
    }
    // A write in flight may or may not have reached the device; an acknowledged one did.
    const bool wasWaiting = state == Waiting;
    writtenNotReadBack = wasWaiting && sawAcknowledged && !sawFailure;
    state = Stopped;
    reason = "the link was lost";
    rowFinished = wasWaiting;
    finishedRow = current;
    lastResult = writtenNotReadBack ? "written, not read back: the link was lost"
                                    : "stopped: the link was lost";
}

} // namespace quarn::polling
