#pragma once
// "Ondrix – Service report": a small non-modal window with the redaction check box and "Save
// report…", which writes the service report (polling/report.hpp) of the session as it stands
// into one HTML file. Opened by Ctrl+R in the main window.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Double_Window.H>

#include "gui/file_dialog.hpp"
#include "gui/view.hpp"
#include "polling/write_result.hpp"
#include "report/report.hpp"
#include "session/session.hpp"

namespace quarn::gui {

inline constexpr const char* reportWindowTitle = "Ondrix \xE2\x80\x93 Service report"; // en dash

// "ondrix-report-<text 2>-<text 3>-<date>_<time>.html", as the CSV log's name (text 1 names the
// maker, the same for every unit): the device texts cleaned as for the other files' names (they
// never steer the folder), the PC's local time of `micros`. Text 2 is left out when the report
// withholds it.
std::string reportPresetName(std::string_view text2, std::string_view text3, std::int64_t micros,
                             bool withholdText2);

// Writes the report's bytes to the file at `path`, whole or not at all.
polling::WriteResult writeReport(const std::string& path, const std::string& report);

class ReportWindow : public Fl_Double_Window, public View {
public:
    // `session` is the data the report shows; `inputs` gives the rest of what it needs at the
    // moment of writing (times, texts, port, address, the last parameter set, the events).
    ReportWindow(const polling::SessionData& session,
                 std::function<polling::ReportInputs()> inputs);

    void pass(const polling::Pass&) override {}
    std::int64_t nextDue() override;
    Fl_Window& window() override { return *this; }

    // "Save report…": the report of this moment, then the file dialog, then the file. The report
    // is made before the dialog opens: what the dialog's wait changes is not in it.
    void save();

    // Seams for tests: the dialog and the alert after a failed write.
    PathChooser askSavePath = askNativeSavePath;
    WriteFailureAlert alertWrite = alertCouldNotWrite;

    Fl_Check_Button* redactButton = nullptr;
    Fl_Button* saveButton = nullptr;
    Fl_Box* statusBox = nullptr;
    std::string lastPath;           // the last file written
    polling::WriteResult lastWrite; // its outcome

private:
    const polling::SessionData& session;
    std::function<polling::ReportInputs()> inputs;
    std::string status;
};

} // namespace quarn::gui
