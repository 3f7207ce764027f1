/*
 * Makes the service report window and its save action. save asks `inputs` for the current times,
 * texts and events, sets the redaction from the check box, and builds the report. It then asks for
 * a path, writes the file, keeps the path and the outcome in lastPath and lastWrite, and puts a
 * one-line status into the status box. A failed write also raises the alert.
 */
#include "gui/report/report_window.hpp"

#include "gui/label_text.hpp"
#include "gui/monitoring/log_files.hpp"
#include "platform/files.hpp"
#include "protocol/due.hpp"

namespace quarn::gui {

std::string reportPresetName(std::string_view text2, std::string_view text3, std::int64_t micros,
                             bool withholdText2) {
    std::string name = "ondrix-report-";
    // With withholdText2 set, the name runs straight from "ondrix-report-" to the cleaned text 3,
    // the time and ".html".
    if (!withholdText2) {
        name += fileNamePart(text2) + "-";
    }
    return name + fileNamePart(text3) + "-" + localTimeText(micros, fileNameTimeFormat) + ".html";
}

polling::WriteResult writeReport(const std::string& path, const std::string& report) {
    return polling::writeServiceReport(writeLine, path, report);
}

ReportWindow::ReportWindow(const polling::SessionData& shown,
                           std::function<polling::ReportInputs()> reportInputs)
    : Fl_Double_Window(460, 150, reportWindowTitle), session(shown),
      inputs(std::move(reportInputs)) {
    auto* about = new Fl_Box(10, 10, 440, 40,
                             "Everything shown of the device and the line, with trend pictures, "
                             "in one HTML file to send to support.");
    about->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_WRAP);
    redactButton =
        new Fl_Check_Button(10, 55, 440, 25, "Withhold identification text 2 and free texts");
    redactButton->tooltip("Written as \"(withheld)\": identification text 2, file names, and the "
                          "device text inside the error log and the events");
    saveButton = new Fl_Button(300, 85, 150, 28, "Save report\xE2\x80\xA6");
    saveButton->tooltip("Ctrl+R in the main window opens this window");
    saveButton->callback([](Fl_Widget*, void* self) { static_cast<ReportWindow*>(self)->save(); },
                         this);
    statusBox = new Fl_Box(10, 118, 440, 28);
    statusBox->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_WRAP | FL_ALIGN_CLIP);
    statusBox->labelsize(12);
    end();
}

std::int64_t ReportWindow::nextDue() {
    // The window polls nothing, so it never asks for a due time.
    return protocol::neverDue;
}

void ReportWindow::save() {
    polling::ReportInputs in = inputs();
    // The check box overrides whatever `inputs` returned. The preset name below uses the same
    // flag, so a withheld text 2 stays out of the file name too.
    in.redact = redactButton->value() != 0;
    const std::string report = polling::serviceReport(session, in);
    const std::optional<std::string> path = askSavePath(
        {"Save service report", "HTML\t*.html\n",
         reportPresetName(in.texts[1], in.texts[2], in.pcMicros, in.redact), "service-report"});
    // A cancelled dialog writes nothing, and lastPath, lastWrite and the status keep their earlier
    // values.
    if (!path) {
        return;
    }
    lastPath = *path;
    lastWrite = writeReport(lastPath, report);
    if (lastWrite) {
        status = "Written: " + lastPath;
    } else {
        status = polling::couldNotWriteText(lastPath, lastWrite);
        // Line breaks in the failure text become spaces, so the status reads as one run of text.
        for (char& c : status) {
            c = c == '\n' ? ' ' : c;
        }
    }
    // Shown literally: a path may hold '@'.
    std::string label(2 * status.size() + 1, '\0');
    toLiteralLabel(status.c_str(), label.data(), label.size());
    // copy_label lets the box keep its own copy, since `label` ends with this call.
    statusBox->copy_label(label.c_str());
    redraw();
    // The status is already set and redrawn when the alert opens.
    if (!lastWrite) {
        alertWrite(lastPath, lastWrite);
    }
}

} // namespace quarn::gui
