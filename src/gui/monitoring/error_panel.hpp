#pragma once
// The "Error" tab: the device's twenty error counters, "Read Error Log" to read them again and
// "Save Error Log" to write them to a text file.

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include <FL/Fl_Button.H>
#include <FL/Fl_Group.H>

#include "gui/file_dialog.hpp"
#include "gui/monitoring/log_files.hpp"
#include "gui/monitoring/value.hpp"
#include "protocol/response.hpp"

namespace quarn::gui {

struct ErrorValue {
    std::uint16_t value = 0;
    bool missing = true; // no record: the read-out is blank
};

class Error : public Fl_Group {
public:
    static constexpr std::size_t identificationSize = 33;

    std::function<void()> readRequest; // "Read Error Log"
    Fl_Button* saveButton = nullptr;
    Fl_Button* readButton = nullptr;
    std::array<Value*, errorKindCount> errorReadouts{};
    std::string errorFileName;
    std::int64_t currentTime = 0; // wall-clock time of the polling pass, microseconds
    std::array<std::array<char, identificationSize>, 3> identification{};
    std::array<ErrorValue, errorKindCount> errorValues{};
    // Where the log goes and how a failed write is reported; tests replace these.
    PathChooser choosePath = askNativeSavePath;
    WriteFailureAlert alertWriteFailure = alertCouldNotWrite;

    Error(int x, int y, int w, int h, std::function<void()> readRequestCallback);

    // Shows the record of an ErrorData response; any other response blanks the read-outs and
    // hides both buttons.
    void showRecord(const protocol::Response& response);

    // "Save Error Log": asks for a file and writes the record to it.
    void saveErrorLog();

private:
    std::array<std::array<char, 8>, errorKindCount> valueTexts{};

    static void savePressed(Fl_Widget*, void* data);
    static void readPressed(Fl_Widget*, void* data);
};

} // namespace quarn::gui
