/*
 * Runs the parameter set window. It can save the connected device's parameters to a .par file. It
 * can open such a file and compare its rows with the device in a table. It applies the ticked
 * differing rows through an ApplyPlan after first writing a backup of their current values. pass
 * is called on every polling pass: it stores the connection, device type and wall time, steps a
 * running Apply, and refreshes the table at most every 250 ms while the window is shown. The table
 * reads the window's state: shownRows holds indices into rows, and each ComparedRow points into
 * reading.set.rows and into the file's editor descriptions.
 */
#include "parameter_set_window.hpp"

#include <algorithm>
#include <cstdio>

#include <FL/Fl.H>
#include <FL/Fl_Tooltip.H>
#include <FL/fl_ask.H>
#include <FL/fl_draw.H>

#include "gui/monitoring/log_files.hpp"
#include "platform/files.hpp"

namespace quarn::gui {

using polling::ApplyPlan;
using polling::ComparedRow;
using polling::EditorPhase;

namespace {

// Columns: tick box, caption, file value, device value, unit and the "differs" mark; the widths
// add up to 680 of the table's 700 pixels.
constexpr const char* columnTitles[] = {"", "Parameter", "File", "Device", "Unit", ""};
constexpr int columnWidths[] = {30, 300, 110, 110, 60, 70};
constexpr int columnCount = 6;
constexpr const char* startText =
    "Open a parameter set to compare it with the device, or save the device's.";
// The table and the read state follow the device at most this often while shown.
constexpr std::int64_t refreshMicros = 250000;

// '@' starts a symbol in an FLTK message; doubled it shows as it is.
std::string literalMessage(const std::string& text) {
    // Example: "a@b" becomes "a@@b".
    std::string out;
    for (const char c : text) {
        out += c;
        if (c == '@') {
            out += '@';
        }
    }
    return out;
}

// Gives the three texts quoted and separated by " / ", then the software version quoted, or
// "unknown" when there is none.
std::string identityText(const std::array<std::string, 3>& texts,
                         const std::optional<std::string>& software) {
    return "\"" + texts[0] + "\" / \"" + texts[1] + "\" / \"" + texts[2] + "\", software version " +
           (software ? "\"" + *software + "\"" : std::string("unknown"));
}

// Cancel is the default (the Return button, focused); Escape and the window's close button
// cancel as well (fl_choice_n answers -1 and -2 for them), so only a press of Apply applies.
bool askNativeApplyAnyway(const std::string& question) {
    // Only answer 0, the Apply button, gives true.
    return fl_choice_n("%s", "Apply", "Cancel", nullptr, literalMessage(question).c_str()) == 0;
}

// The " point <j>" that ends a curve point's caption, or "" for a single parameter.
std::string_view pointSuffix(std::string_view caption) {
    // Examples: "Curve point 12" gives " point 12"; "Curve point " (nothing after it) and "Curve
    // point x" (not all digits) give "".
    constexpr std::string_view point = " point ";
    const std::size_t at = caption.rfind(point);
    if (at == std::string_view::npos || at + point.size() == caption.size()) {
        return {};
    }
    const std::string_view number = caption.substr(at + point.size());
    const bool digits =
        std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
    return digits ? caption.substr(at) : std::string_view{};
}

} // namespace

// A caption that fits is returned whole. Otherwise the head before any point suffix is cut,
// trailing spaces are dropped, and "…" plus the suffix is appended, so a curve point's number
// always stays visible. Example: "Long caption point 3" might become "Long cap… point 3". widthOf
// must measure in the same units as width.
std::string fittedCaption(std::string_view caption, double width,
                          const std::function<double(std::string_view)>& widthOf) {
    if (widthOf(caption) <= width) {
        return std::string(caption);
    }
    const std::string_view suffix = pointSuffix(caption);
    const std::string_view head = caption.substr(0, caption.size() - suffix.size());
    std::string fitted;
    const auto cutAt = [&](std::size_t keep) {
        fitted.assign(head.substr(0, keep));
        while (!fitted.empty() && fitted.back() == ' ') {
            fitted.pop_back();
        }
        fitted.append("…").append(suffix);
    };
    // The longest start of the head that fits with the ellipsis and the point.
    for (std::size_t keep = head.size(); keep > 0; --keep) {
        // A byte of the form 10xxxxxx continues a UTF-8 character; cutting there would split it.
        if (keep < head.size() && (static_cast<unsigned char>(head[keep]) & 0xC0) == 0x80) {
            continue; // inside a UTF-8 character
        }
        cutAt(keep);
        if (widthOf(fitted) <= width) {
            return fitted;
        }
    }
    // When not even one character fits, only the ellipsis and the suffix are left.
    cutAt(0);
    return fitted;
}

ComparisonTable::ComparisonTable(int x, int y, int w, int h, ParameterSetWindow& window_)
    : Fl_Table_Row(x, y, w, h), window(window_) {
    // Column 0 holds the tick boxes drawn in draw_cell; column headers are drawn there too.
    cols(columnCount);
    col_header(1);
    col_header_height(24);
    row_height_all(22);
    for (int c = 0; c < columnCount; ++c) {
        col_width(c, columnWidths[c]);
    }
    // No row selection: clicks in the tick column are taken by handle instead.
    type(SELECT_NONE);
    end();
}

// The row count follows shownRows, so "only differences" changes it.
void ComparisonTable::refreshRows() {
    rows(static_cast<int>(window.shownRows.size()));
    redraw();
}

// Over a caption cell of a shown row, the tip is the full caption for that cell's area. Anywhere
// else the tip is null and the area empty, which ends the tip.
void ComparisonTable::showCaptionTip() {
    int row = 0;
    int column = 0;
    ResizeFlag flag = RESIZE_NONE;
    const char* tip = nullptr;
    int cellX = 0;
    int cellY = 0;
    int cellW = 0;
    int cellH = 0;
    if (cursor2rowcol(row, column, flag) == CONTEXT_CELL && column == 1 &&
        static_cast<std::size_t>(row) < window.shownRows.size()) {
        const ComparedRow& compared = window.rows[window.shownRows[static_cast<std::size_t>(row)]];
        tip = window.reading.set.rows[compared.setRow].caption.c_str();
        find_cell(CONTEXT_CELL, row, column, cellX, cellY, cellW, cellH);
    }
    Fl_Tooltip::enter_area(this, cellX, cellY, cellW, cellH, tip);
}

int ComparisonTable::handle(int event) {
    if (event == FL_MOVE || event == FL_ENTER) {
        showCaptionTip(); // the whole caption, which the column may show cut
    }
    // A left click on a tick cell toggles it and is consumed; toggleTick itself ignores rows that
    // cannot be ticked.
    if (event == FL_PUSH && Fl::event_button() == FL_LEFT_MOUSE) {
        int row = 0;
        int column = 0;
        ResizeFlag flag = RESIZE_NONE;
        if (cursor2rowcol(row, column, flag) == CONTEXT_CELL && column == 0) {
            window.toggleTick(static_cast<std::size_t>(row));
            return 1;
        }
    }
    return Fl_Table_Row::handle(event);
}

void ComparisonTable::draw_cell(TableContext context, int row, int column, int x, int y, int w,
                                int h) {
    // The font is set once per page, before any cell, so fl_width in the caption column measures
    // in the font the cells draw with.
    if (context == CONTEXT_STARTPAGE) {
        fl_font(FL_HELVETICA, 13);
        return;
    }
    if (context == CONTEXT_COL_HEADER) {
        fl_push_clip(x, y, w, h);
        fl_draw_box(FL_THIN_UP_BOX, x, y, w, h, FL_BACKGROUND_COLOR);
        fl_color(FL_FOREGROUND_COLOR);
        fl_draw(columnTitles[column], x + 4, y, w - 8, h, FL_ALIGN_LEFT, nullptr, 0);
        fl_pop_clip();
        return;
    }
    if (context == CONTEXT_CELL) {
        // Rows past shownRows draw nothing, not even the background.
        if (static_cast<std::size_t>(row) >= window.shownRows.size()) {
            return;
        }
        const ComparedRow& compared = window.rows[window.shownRows[static_cast<std::size_t>(row)]];
        const polling::SetRow& fileRow = window.reading.set.rows[compared.setRow];
        const DeviceEditors* editors = window.fileEditors();
        fl_push_clip(x, y, w, h);
        // Differing rows get a pale tint.
        fl_color(compared.differs ? fl_rgb_color(255, 244, 214) : FL_WHITE);
        fl_rectf(x, y, w, h);
        fl_color(FL_FOREGROUND_COLOR);
        switch (column) {
        case 0:
            // A box is drawn only where toggleTick would allow a tick: a differing row whose file
            // row has a value.
            if (compared.differs && fileRow.value) {
                fl_draw_box(FL_DOWN_BOX, x + 8, y + 4, 14, 14, FL_WHITE);
                if (compared.ticked) {
                    fl_color(FL_FOREGROUND_COLOR);
                    fl_line_style(FL_SOLID, 2);
                    // The tick mark is a two-pixel polyline inside the box.
                    fl_line(x + 11, y + 11, x + 14, y + 15, x + 19, y + 7);
                    fl_line_style(0);
                }
            }
            break;
        case 1:
            // Fitted to the cell width less 8 pixels of padding.
            fl_draw(fittedCaption(fileRow.caption, w - 8,
                                  [](std::string_view text) {
                                      return fl_width(text.data(), static_cast<int>(text.size()));
                                  })
                        .c_str(),
                    x + 4, y, w - 8, h, FL_ALIGN_LEFT, nullptr, 0);
            break;
        case 2:
            fl_draw(fileRow.valueText.c_str(), x + 4, y, w - 8, h, FL_ALIGN_RIGHT, nullptr, 0);
            break;
        case 3:
            // An en dash stands for no device value.
            fl_draw(compared.deviceText.empty() ? "–" : compared.deviceText.c_str(), x + 4, y,
                    w - 8, h, FL_ALIGN_RIGHT, nullptr, 0);
            break;
        case 4:
            // Without editors for the opened file there is no unit to show.
            if (editors != nullptr) {
                fl_draw(editors->descriptions[compared.editor].unit.c_str(), x + 4, y, w - 8, h,
                        FL_ALIGN_LEFT, nullptr, 0);
            }
            break;
        case 5:
            if (compared.differs) {
                fl_color(FL_RED);
                fl_draw("differs", x + 4, y, w - 8, h, FL_ALIGN_LEFT, nullptr, 0);
            }
            break;
        default:
            break;
        }
        // The light frame gives the grid lines between cells.
        fl_color(FL_LIGHT2);
        fl_rect(x, y, w, h);
        fl_pop_clip();
    }
}

// Wires the Apply plan: it writes with writeLine, stamps records with the last pass's wall time,
// and alerts when its first record could not be written. The table fills the space between the
// button row and the progress box.
ParameterSetWindow::ParameterSetWindow(std::array<DeviceEditors, 3> editors,
                                       std::function<DeviceIdentity()> identity_)
    : FocusMarkedWindow(720, 600, "Ondrix – Parameter set"), deviceEditors(std::move(editors)),
      identity(std::move(identity_)) {
    askApplyAnyway = askNativeApplyAnyway;
    apply.write = writeLine;
    apply.recordTime = [this] { return localTimeText(wallNow, "%Y-%m-%d %H:%M:%S"); };
    apply.firstRecordLost = [this](const std::string& recordPath, polling::WriteResult written) {
        alertWrite(recordPath, written);
    };
    saveButton = new Fl_Button(10, 10, 90, 28, "Save…");
    saveButton->callback([](Fl_Widget*, void* w) { static_cast<ParameterSetWindow*>(w)->save(); },
                         this);
    openButton = new Fl_Button(110, 10, 90, 28, "Open…");
    openButton->callback(
        [](Fl_Widget*, void* w) { static_cast<ParameterSetWindow*>(w)->openAsked(); }, this);
    onlyDifferences = new Fl_Check_Button(215, 10, 160, 28, "only differences");
    onlyDifferences->callback(
        [](Fl_Widget*, void* w) { static_cast<ParameterSetWindow*>(w)->refresh(); }, this);
    applyButton = new Fl_Button(600, 10, 110, 28, "Apply ticked");
    applyButton->callback(
        [](Fl_Widget*, void* w) { static_cast<ParameterSetWindow*>(w)->applyTicked(); }, this);
    table = new ComparisonTable(10, 48, 700, 480, *this);
    progressBox = new Fl_Box(10, 534, 700, 58);
    progressBox->box(FL_THIN_DOWN_BOX);
    progressBox->align(FL_ALIGN_LEFT | FL_ALIGN_TOP | FL_ALIGN_INSIDE | FL_ALIGN_WRAP);
    progressBox->labelsize(13);
    // Only the table grows with the window.
    resizable(table);
    end();
    setProgress(startText);
    // Set after setProgress, which clears the flag, so refresh may still replace the start text
    // with the read state.
    readStateShown = true;
}

// The first editor set for that device type, or null when no tab handles the type.
const DeviceEditors* ParameterSetWindow::editorsOf(std::uint16_t type) const {
    for (const DeviceEditors& editors : deviceEditors) {
        if (editors.deviceType == type) {
            return &editors;
        }
    }
    return nullptr;
}

// No editors without an opened file, after a read error, or for a file of a type no tab handles.
const DeviceEditors* ParameterSetWindow::fileEditors() const {
    if (path.empty() || reading.error) {
        return nullptr;
    }
    return editorsOf(reading.set.deviceType);
}

// Clearing readStateShown means refresh leaves this message alone. progress keeps the plain text
// that refresh compares against; the label gets the '@'-doubled copy.
void ParameterSetWindow::setProgress(std::string text) {
    progress = std::move(text);
    readStateShown = false;
    // The label keeps a pointer: `progress` holds the text, '@' doubled once more for FLTK.
    static thread_local std::string shown;
    shown = literalMessage(progress);
    progressBox->copy_label(shown.c_str());
}

std::size_t ParameterSetWindow::tickedCount() const {
    std::size_t count = 0;
    for (const ComparedRow& row : rows) {
        count += row.ticked ? 1 : 0;
    }
    return count;
}

// Ticks are locked while an Apply runs, and only differing rows whose file row has a value can be
// ticked.
void ParameterSetWindow::toggleTick(std::size_t shownRow) {
    if (shownRow >= shownRows.size() || plan.running()) {
        return;
    }
    ComparedRow& row = rows[shownRows[shownRow]];
    if (row.differs && reading.set.rows[row.setRow].value) {
        row.ticked = !row.ticked;
        table->redraw();
    }
}

// The checks run in order and the first one that fails gives the reason; an empty text means the
// file can be applied. Example: a file for type 2 on a device of type 3 names both type names and
// both numbers.
std::string ParameterSetWindow::whyNotApplicable() const {
    if (path.empty()) {
        return "No parameter set opened.";
    }
    if (reading.error) {
        return reading.error->message();
    }
    if (reading.valueError) {
        return reading.valueError->message() + ". Nothing from this file is written.";
    }
    if (!connected || !deviceType) {
        return "Not connected: a parameter set is applied only to a connected device.";
    }
    if (*deviceType != reading.set.deviceType) {
        return std::string("The file is for a ") + polling::deviceTypeName(reading.set.deviceType) +
               " device (type " + std::to_string(reading.set.deviceType) + "), the device is a " +
               polling::deviceTypeName(*deviceType) + " device (type " +
               std::to_string(*deviceType) + "): it cannot be applied.";
    }
    if (plan.running()) {
        return "An Apply is under way.";
    }
    return "";
}

// Takes device values only from a connected device of the file's type; otherwise every device
// value is unknown. It rebuilds shownRows from the "only differences" box. Save is enabled only
// when the connected device's editors have all been read and no Apply is running. Apply is enabled
// only when the file can be applied and at least one row is ticked.
void ParameterSetWindow::refresh() {
    const DeviceEditors* editors = fileEditors();
    if (editors != nullptr) {
        const bool sameType = deviceType && *deviceType == reading.set.deviceType && connected;
        polling::refreshComparison(rows, reading.set, editors->descriptions,
                                   [&](std::size_t e) -> std::optional<double> {
                                       return sameType ? editors->deviceValue(e) : std::nullopt;
                                   });
    }
    shownRows.clear();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (onlyDifferences->value() == 0 || rows[i].differs) {
            shownRows.push_back(i);
        }
    }
    table->refreshRows();
    const DeviceEditors* device = deviceType ? editorsOf(*deviceType) : nullptr;
    const bool readAll = connected && device != nullptr && device->unreadCount() == 0;
    if (readAll && !plan.running()) {
        saveButton->activate();
    } else {
        saveButton->deactivate();
    }
    // Before a file is opened, the progress line tells why Save is not offered yet (until
    // another message, such as the outcome of a save, takes its place).
    if (path.empty()) {
        // Read-state texts appear only before a file is opened.
        std::string state = startText;
        if (!connected || device == nullptr) {
            state = "Not connected to a device with a parameter tab: Save and Apply wait for one.";
        } else if (!readAll) {
            state = "Save: " + std::to_string(device->unreadCount()) + " of " +
                    std::to_string(device->editors.size()) + " parameters are still being read.";
        }
        // Replaces only a read-state message, never the outcome of a save or other message; the
        // flag is set again because setProgress clears it.
        if (readStateShown && state != progress) {
            setProgress(state);
            readStateShown = true;
        }
    }
    if (whyNotApplicable().empty() && tickedCount() > 0) {
        applyButton->activate();
    } else {
        applyButton->deactivate();
    }
}

void ParameterSetWindow::pass(const polling::Pass& p) {
    const std::int64_t now = p.now;
    connected = p.connected;
    // A disconnected device has no type, so the comparison and Save stop using it.
    deviceType = connected ? p.deviceType : std::nullopt;
    wallNow = p.wallMicros;
    // The Apply steps on every pass, since each answer can move it; the table refresh is limited
    // to refreshMicros.
    if (plan.running()) {
        stepApply(now);
    }
    if (shown() && now - lastRefresh >= refreshMicros) {
        lastRefresh = now;
        refresh();
    }
}

// While shown or applying, the next refresh; an Apply moves on with the answers as well.
std::int64_t ParameterSetWindow::nextDue() {
    // Never due while hidden and idle.
    return shown() || plan.running() ? lastRefresh + refreshMicros : protocol::neverDue;
}

void ParameterSetWindow::save() {
    // Save needs a connected device whose type has a parameter tab, with every editor read.
    const DeviceEditors* editors = connected && deviceType ? editorsOf(*deviceType) : nullptr;
    if (editors == nullptr) {
        setProgress("Not connected to a device with a parameter tab: nothing to save.");
        return;
    }
    if (const std::size_t unread = editors->unreadCount(); unread > 0) {
        setProgress(std::to_string(unread) + " of " + std::to_string(editors->editors.size()) +
                    " parameters are still being read; save once every value is read.");
        return;
    }
    const DeviceIdentity device = identity();
    const polling::ParameterSet set =
        polling::setOfEditors(*editors, device, localTimeText(wallNow, "%Y-%m-%d %H:%M:%S"));
    // Named by text 2 and text 3 as the CSV log is: text 1 names the maker, the same for every
    // unit.
    const std::string preset = "ondrix-" + fileNamePart(device.texts[1]) + "-" +
                               fileNamePart(device.texts[2]) + "-" +
                               localTimeText(wallNow, fileNameTimeFormat) + ".par";
    const std::optional<std::string> chosen = askSavePath(
        SaveQuestion{"Save parameter set", "Parameter set\t*.par\n", preset, "parameter-set-save"});
    if (!chosen) {
        return;
    }
    // Written whole, not appended; on failure the user gets both an alert and a progress line.
    if (const polling::WriteResult written = writeLine(*chosen, false, polling::setFileLines(set));
        !written) {
        alertWrite(*chosen, written);
        setProgress("Could not write " + *chosen + ": " + polling::writeFailureReason(written) +
                    ". Nothing saved.");
        return;
    }
    // The count is the number of rows in the saved set.
    setProgress("Saved " + std::to_string(set.rows.size()) + " parameters to " + *chosen + ".");
}

void ParameterSetWindow::openAsked() {
    const std::optional<std::string> chosen = askOpenPath(
        SaveQuestion{"Open parameter set", "Parameter set\t*.par\n", "", "parameter-set-open"});
    if (chosen) {
        open(*chosen);
    }
}

void ParameterSetWindow::open(const std::string& chosen) {
    // Refused during an Apply, whose rows point into the current file.
    if (plan.running()) {
        setProgress("An Apply is under way; open another file when it has ended.");
        return;
    }
    // The path is kept even when reading fails, so whyNotApplicable and fileEditors report the
    // read error instead of "no set".
    path = chosen;
    std::FILE* file = platform::openForReading(path);
    // The reader is given the descriptions for the file's device type, or an empty span when no
    // tab handles that type.
    reading = polling::readSetFile(file, path, [this](std::uint16_t type) {
        const DeviceEditors* editors = editorsOf(type);
        return editors != nullptr
                   ? std::span<const polling::EditorDescription>(editors->descriptions)
                   : std::span<const polling::EditorDescription>();
    });
    // readSetFile is also called when the file could not be opened, and only an opened file is
    // closed.
    if (file != nullptr) {
        std::fclose(file);
    }
    rows.clear();
    // A new file drops any earlier plan.
    plan = ApplyPlan{};
    if (const DeviceEditors* editors = fileEditors(); editors != nullptr) {
        // The first comparison has no device values; the refresh below fills them in when the
        // device matches.
        rows = polling::compareSet(reading.set, editors->descriptions,
                                   [](std::size_t) { return std::nullopt; });
    }
    refresh();
    std::string text;
    if (reading.error) {
        text = reading.error->message();
    } else {
        // Counted after the refresh, so it uses the device values as they are now.
        std::size_t differing = 0;
        for (const ComparedRow& row : rows) {
            differing += row.differs ? 1 : 0;
        }
        text = path + ": " + std::to_string(rows.size()) + " parameters of a " +
               polling::deviceTypeName(reading.set.deviceType) + " device saved " +
               reading.set.date + ", " + std::to_string(differing) + " differ from the device.";
        if (const std::string why = whyNotApplicable(); !why.empty()) {
            text += " " + why;
        }
    }
    setProgress(text);
}

void ParameterSetWindow::applyTicked() {
    // Refreshed first, so the checks and the tick count see the device as it is now.
    refresh();
    if (const std::string why = whyNotApplicable(); !why.empty()) {
        setProgress(why);
        return;
    }
    if (tickedCount() == 0) {
        setProgress("Nothing ticked: tick the differing rows to apply.");
        return;
    }
    const DeviceIdentity device = identity();
    // A device whose texts or software version differ from the file's can be written only after
    // the user presses Apply.
    if (device.texts != reading.set.texts ||
        device.softwareVersion != reading.set.softwareVersion) {
        const std::string question = "The file was saved from " +
                                     identityText(reading.set.texts, reading.set.softwareVersion) +
                                     ".\nThe device is " +
                                     identityText(device.texts, device.softwareVersion) +
                                     ".\n\nApply the ticked values to this device?";
        if (!askApplyAnyway(question)) {
            setProgress("Not applied.");
            return;
        }
    }
    // Rows, and so ticks, exist only when open found editors for the file's type, so this is not
    // null here.
    const DeviceEditors& editors = *fileEditors();
    // The current values of every ticked parameter first, so that they can be applied back.
    std::vector<std::size_t> ticked;
    std::vector<std::size_t> tickedEditors;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].ticked) {
            ticked.push_back(i);
            tickedEditors.push_back(rows[i].editor);
        }
    }
    // The backup holds the device's current values of the ticked editors only, read before
    // anything is written.
    const polling::ParameterSet backup = polling::setOfEditors(
        editors, device, localTimeText(wallNow, "%Y-%m-%d %H:%M:%S"), tickedEditors);
    const std::string backupPath =
        polling::backupPathFor(path, localTimeText(wallNow, fileNameTimeFormat));
    // A backup that cannot be written stops the Apply before its first write.
    if (const polling::WriteResult written =
            writeLine(backupPath, false, polling::setFileLines(backup));
        !written) {
        alertWrite(backupPath, written);
        setProgress("The backup " + backupPath + " could not be written (" +
                    polling::writeFailureReason(written) + "): nothing applied.");
        return;
    }
    // The plan gets the indices of the ticked rows in table order.
    apply.start(std::move(ticked));
    setProgress("Backup of the current values: " + backupPath + ". Applying 1 of " +
                std::to_string(plan.rows.size()) + "…");
    refresh();
}

// The progress line is rebuilt only when the plan's state or position changed in this step.
void ParameterSetWindow::stepApply(std::int64_t now) {
    const ApplyPlan::State before = plan.state;
    const std::size_t positionBefore = plan.current;
    apply.step(fileEditors(), connected, rows, reading.set, path, now);
    // The progress line changes only when the plan moves: no text is built in a waiting pass.
    if (plan.state == before && plan.current == positionBefore) {
        return;
    }
    switch (plan.state) {
    case ApplyPlan::WriteDue:
    case ApplyPlan::Waiting:
        // The caption is that of the file row at the plan's current position, counted from 1 for
        // the user.
        setProgress("Applying " + std::to_string(plan.current + 1) + " of " +
                    std::to_string(plan.rows.size()) + ": " +
                    reading.set.rows[rows[plan.rows[plan.current]].setRow].caption + "…");
        break;
    case ApplyPlan::Done:
    case ApplyPlan::Stopped:
        // A finished or stopped plan reports its outcome from the rows, the set and the file's
        // path.
        setProgress(apply.outcome(rows, reading.set, path));
        break;
    case ApplyPlan::Idle:
        break;
    }
}

} // namespace quarn::gui
