#pragma once
// "Ondrix – Parameter set": save the device tab's parameters to a file, open a file and compare
// it with the device, and apply the ticked differences, one after the other, each as a write of
// its own editor and that editor's read-back. Non-modal; it acts only while the device is
// connected.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Table_Row.H>

#include "gui/file_dialog.hpp"
#include "gui/focus_mark.hpp"
#include "gui/view.hpp"
#include "polling/device_editors.hpp"
#include "records/parameter_set.hpp"
#include "records/set_apply.hpp"

namespace quarn::gui {

// What the window needs to know of the device beyond its editors, asked on Save and Apply.
using polling::describeEditors;
using polling::DeviceEditors;
using polling::DeviceIdentity;

class ParameterSetWindow;

// A caption as the table's column of `width` shows it, `widthOf` measuring a text: whole when it
// fits; otherwise cut with "…", and a curve point's " point <j>" kept whole at the end, so that
// the points of one curve never read alike ("Ext10V_RED [0.5V | 5.0V | 9.5V] % fr… point 3").
// Never cut inside a UTF-8 character.
std::string fittedCaption(std::string_view caption, double width,
                          const std::function<double(std::string_view)>& widthOf);

// The comparison: caption, file value, device value, unit, differs mark, tick.
class ComparisonTable : public Fl_Table_Row {
public:
    ComparisonTable(int x, int y, int w, int h, ParameterSetWindow& window);
    void refreshRows();

protected:
    void draw_cell(TableContext context, int row, int column, int x, int y, int w, int h) override;
    int handle(int event) override;

private:
    ParameterSetWindow& window;
    // The caption under the mouse whole, as the tooltip of its cell.
    void showCaptionTip();
};

class ParameterSetWindow : public FocusMarkedWindow, public View {
public:
    // `editors`: the Battery, Solar and Wind tabs' editors (a file of any of the three types can
    // be read and shown); `identity` reads the device's texts and software version.
    ParameterSetWindow(std::array<DeviceEditors, 3> editors,
                       std::function<DeviceIdentity()> identity);

    // Once per polling pass: the connection, the device type (nothing while unknown), the
    // monotonic and wall-clock times in µs. Moves an Apply on; redraws a few times a second
    // while shown.
    void pass(const polling::Pass& pass) override;
    std::int64_t nextDue() override;
    Fl_Window& window() override { return *this; }

    void save();
    // Reads the file at `path` into the comparison.
    void open(const std::string& path);
    void openAsked();
    void applyTicked();

    // Seams for tests: the dialogs and the plain question before applying to another unit.
    PathChooser askSavePath = askNativeSavePath;
    PathChooser askOpenPath = askNativeOpenPath;
    WriteFailureAlert alertWrite = alertCouldNotWrite;
    std::function<bool(const std::string& question)> askApplyAnyway;

    std::array<DeviceEditors, 3> deviceEditors;
    std::function<DeviceIdentity()> identity;
    bool connected = false;
    std::optional<std::uint16_t> deviceType;
    std::int64_t wallNow = 0;

    // The opened file.
    std::string path;
    polling::SetFileReading reading;
    std::vector<polling::ComparedRow> rows;
    std::vector<std::size_t> shownRows; // indices into rows, after the "only differences" switch
    // The Apply under way (or the last one) with its record.
    polling::SetApply apply;
    polling::ApplyPlan& plan = apply.plan;
    std::string progress;

    Fl_Button* saveButton = nullptr;
    Fl_Button* openButton = nullptr;
    Fl_Check_Button* onlyDifferences = nullptr;
    ComparisonTable* table = nullptr;
    Fl_Button* applyButton = nullptr;
    Fl_Box* progressBox = nullptr;

    // The editors of the opened file's device type (nullptr when none is opened or unknown).
    const DeviceEditors* fileEditors() const;
    // Why the opened file cannot be applied now, or "" when it can.
    std::string whyNotApplicable() const;
    std::size_t tickedCount() const;
    void toggleTick(std::size_t shownRow);

private:
    std::int64_t lastRefresh = 0;
    bool readStateShown = true; // the progress line shows the start text or the read state
    void refresh();
    void setProgress(std::string text);
    void stepApply(std::int64_t now);
    const DeviceEditors* editorsOf(std::uint16_t type) const;
};

} // namespace quarn::gui
