/*
 * Builds the Error tab's grid of twenty error read-outs with its Read and Save buttons, fills the
 * read-outs from a device response, and writes them to a text file. showRecord keeps the counters
 * in errorValues and shows them. saveErrorLog builds its text from errorValues, identification and
 * currentTime, which are public and set from outside. Both buttons stay hidden until a response
 * that carries error counters has been shown.
 */
#include "error_panel.hpp"

#include <cstdio>
#include <optional>

#include "protocol/device_answers.hpp"

namespace quarn::gui {

Error::Error(int x, int y, int w, int h, std::function<void()> readRequestCallback)
    : Fl_Group(x, y, w, h), readRequest(std::move(readRequestCallback)) {
    // Column width: four columns share w minus five 5-pixel gaps, so w = 825 gives f = 200.
    const int f = (w - 25) / 4;
    for (int column = 0; column < 4; ++column) {
        for (int row = 0; row < 5; ++row) {
            // Kinds run down each column first: column 1, row 0 is kind 5.
            const auto kind = static_cast<std::size_t>(5 * column + row);
            // The rows start 65 below the top, leaving room for the 45-pixel Read button above
            // them.
            errorReadouts[kind] = new Value(x + 5 + column * (f + 5), y + 65 + 65 * row, f, 65,
                                            errorKindNames[kind], 1);
        }
    }
    // Made in reading order, which FLTK's Tab follows: Read above the read-outs, Save below.
    readButton = new Fl_Button(x + 3 * f + 20, y, f, 45, "Read Error Log");
    readButton->callback(readPressed, this);
    readButton->hide();
    saveButton = new Fl_Button(x + 3 * f + 20, y + 455, f, 45, "Save Error Log");
    saveButton->callback(savePressed, this);
    saveButton->hide();
    // Closes the group so that widgets made after this are not added to it.
    end();
    show();
}

void Error::showRecord(const protocol::Response& response) {
    const std::optional<protocol::ErrorCounters> counters = protocol::errorCountersOf(response);
    // Any response without error counters marks every value missing, which blanks every read-out.
    const bool record = counters.has_value();
    for (std::size_t i = 0; i < errorKindCount; ++i) {
        errorValues[i] = record ? ErrorValue{counters->counts[i], false} : ErrorValue{};
    }
    if (record) {
        saveButton->show();
        readButton->show();
    } else {
        saveButton->hide();
        readButton->hide();
    }
    for (std::size_t i = 0; i < errorKindCount; ++i) {
        const ErrorValue& e = errorValues[i];
        if (e.missing) {
            errorReadouts[i]->set("", nullptr);
        } else if (e.value == 0xFFFF) {
            errorReadouts[i]->set("----", nullptr);
        } else {
            // Each read-out has its own buffer, and eight bytes hold any 16-bit count.
            std::snprintf(valueTexts[i].data(), valueTexts[i].size(), "%u", unsigned{e.value});
            errorReadouts[i]->set(valueTexts[i].data(), nullptr);
        }
    }
}

void Error::saveErrorLog() {
    // The record as shown when Save was pressed: the polling cycle runs on while the dialog is
    // open, and may replace or drop it meanwhile.
    std::array<std::uint16_t, errorKindCount> values{};
    for (std::size_t i = 0; i < errorKindCount; ++i) {
        values[i] = errorValues[i].value;
    }
    const std::string text =
        errorLogText(identification[1].data(), identification[2].data(), currentTime, values);
    // The same title as the CSV dialog.
    const std::optional<std::string> path = choosePath(
        {"Choose csv logging file", "TXT\t*.txt\n",
         errorLogPresetName(identification[1].data(), identification[2].data(), currentTime),
         "error-log"});
    if (!path) {
        return;
    }
    errorFileName = *path;
    // Written with append false; on failure the alert gets the path and the result.
    if (const polling::WriteResult written = writeLine(errorFileName, false, text); !written) {
        alertWriteFailure(errorFileName, written);
    }
}

void Error::savePressed(Fl_Widget*, void* data) {
    static_cast<Error*>(data)->saveErrorLog();
}

void Error::readPressed(Fl_Widget*, void* data) {
    const auto* panel = static_cast<Error*>(data);
    // An empty readRequest is skipped; calling an empty std::function would throw.
    if (panel->readRequest) {
        panel->readRequest();
    }
}

} // namespace quarn::gui
