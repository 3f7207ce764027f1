#pragma once
// "Ondrix – Line": every exchange on the serial line and the link's counters, for finding out
// why the device does not answer. The window draws a polling::LineLog, which the link fills
// whether the window is open or not; the window holds the view's state only (paused, where it
// stands) and refreshes from the polling cycle at most four times a second while shown.

#include <array>
#include <cstdint>
#include <string>

#include <FL/Fl_Box.H>
#include <functional>

#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Scrollbar.H>
#include <FL/Fl_Table_Row.H>
#include <FL/Fl_Toggle_Button.H>

#include "gui/file_dialog.hpp"
#include "gui/focus_mark.hpp"
#include "gui/view.hpp"
#include "polling/line_log.hpp"
#include "polling/pass.hpp"
#include "protocol/due.hpp"

namespace quarn::gui {

inline constexpr const char* lineWindowTitle = "Ondrix \xE2\x80\x93 Line"; // en dash
inline constexpr const char* lineCsvHeader =
    "time;address;what;request;answer;outcome;response time ms";
inline constexpr const char* lineColumnTitles[] = {"time",   "address", "what",       "request",
                                                   "answer", "outcome", "response ms"};
inline constexpr int lineColumnCount = 7;

// The text of one cell of row `row` (local time of the first byte with milliseconds, the
// address, the request in words, request and answer in hex, the outcome, the response time in
// ms with three decimals or "" when no answer byte came). At most size - 1 characters.
void lineCellText(const polling::LineRow& row, int column,
                  const std::array<const char*, 256>& registerNames, char* out, std::size_t size);
// The row as a line of the saved file, the cells separated by ';'.
std::string lineCsvRow(const polling::LineRow& row,
                       const std::array<const char*, 256>& registerNames);
// "ondrix-line-<date>_<time>.csv" for the wall-clock time `micros`.
std::string linePresetName(std::int64_t micros);
// Asks whether to empty the line log, Cancel the default.
bool askNativeClearLine();
// Appends " — Paused" to the counters text `text` (room `size`, cut to fit).
void notePaused(char* text, std::size_t size);

// The counters as the window's top line shows them; also the status box's tooltip.
void lineCountersText(const polling::LineCounters& counters, const polling::LineLoad& load,
                      char* out, std::size_t size);

// Over a network port, the round trips below the counters: the last and the 99th percentile
// beside the time on the wire, the allowance in use (`allowance`, µs) and the one suggested from
// what was seen, with what it is based on. Two lines.
void lineRoundTripText(const polling::RoundTripFigures& figures, std::int64_t allowance, char* out,
                       std::size_t size);

class LineTable : public Fl_Table_Row {
public:
    static constexpr int rowHeight = 18;
    LineTable(int x, int y, int w, int h, const polling::LineLog& log,
              const std::array<const char*, 256>& names);
    // The rows shown are log rows first..first + rows() - 1 by number (see LineLog::total).
    std::uint64_t firstNumber = 0;
    // The view keeps the newest row in sight until the user scrolls up from it, and again once
    // the user scrolls back down to it. Only the user's scrolling changes it, never a new size.
    bool following = true;
    // While following: the newest row at the bottom, scrolled as far as it goes.
    void showNewest();
    void resize(int x, int y, int w, int h) override;
    // The vertical scrollbar the user moves (the table's own).
    Fl_Scrollbar& verticalScrollbar() const { return *vscrollbar; }

protected:
    void draw_cell(TableContext context, int r, int c, int x, int y, int w, int h) override;

private:
    // The vertical scrollbar moved by the user (drag, click, wheel): FLTK scrolls, then the
    // view follows when the user left it at the bottom.
    static void scrolledByUser(Fl_Widget* scrollbar, void* table);
    bool atBottom() const;
    const polling::LineLog& log;
    const std::array<const char*, 256>& names;
    std::array<char, 160> cell{};
};

class LineWindow : public FocusMarkedWindow, public View {
public:
    static constexpr int rowHeight = LineTable::rowHeight;
    static constexpr std::int64_t refreshInterval = 250000; // µs: at most four redraws a second
    static constexpr int roundTripHeight = 32;              // two lines of text

    LineWindow(polling::LineLog& log, const std::array<const char*, 256>& registerNames);

    // Every pass of the polling cycle: keeps the pass's wall time (the saved file's name) and
    // refreshes, only while shown, when the log changed and the last refresh is
    // refreshInterval ago.
    void pass(const polling::Pass& pass) override;
    void refresh(std::int64_t now);
    // When the next refresh is due; never while hidden or with nothing new.
    std::int64_t nextDue() override;
    Fl_Window& window() override { return *this; }

    void save();
    // Empties the log and the view (the Clear button asks confirmClear first).
    void clear();
    // Shown again: the view follows the newest row, as a new window would.
    void show() override;

    polling::LineLog& log;
    const std::array<const char*, 256>& registerNames;
    Fl_Box* countersBox = nullptr;
    // The round trips; shown only while the log's port is a network port.
    Fl_Box* roundTripBox = nullptr;
    LineTable* table = nullptr;
    Fl_Toggle_Button* pauseButton = nullptr;
    Fl_Button* clearButton = nullptr;
    Fl_Button* saveButton = nullptr;
    // Over a network port: takes the suggested allowance (takeAllowance); active while there is
    // a suggestion other than the allowance in use.
    Fl_Button* takeButton = nullptr;
    std::function<void(std::int64_t)> takeAllowance;
    PathChooser choosePath = askNativeSavePath;
    // Asked before Clear empties the log; true: empty it. Tests answer it.
    std::function<bool()> confirmClear = askNativeClearLine;
    WriteFailureAlert alertWriteFailure = alertCouldNotWrite;

private:
    std::array<char, 512> countersText{};
    std::array<char, 512> roundTripText{};
    bool networkLayout = false;  // the round trips are shown, the table below them
    std::int64_t suggested = -1; // µs, the suggestion shown; -1 none
    // Shows or hides the round trips and moves the table's top below what is shown.
    void layOut(bool network);
    std::uint64_t shownChanges = ~std::uint64_t{0};
    std::int64_t lastRefresh = 0;
    bool refreshedOnce = false;
    std::int64_t wallMicros = 0; // the wall time of the last pass, µs since the epoch
};

} // namespace quarn::gui
