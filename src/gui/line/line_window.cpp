/*
 * Shows the polling cycle's line log. lineCellText formats one exchange per column, and both the
 * on-screen LineTable and the CSV rows that save writes use it. LineWindow is fed by pass, which
 * calls refresh; refresh redraws at most once per refreshInterval, and only when log.changes
 * differs from shownChanges, while nextDue tells the cycle when that falls. The table shows the
 * log's held rows, numbered from firstNumber, and follows the newest row until the user scrolls
 * up. Pause freezes the table while the counters go on, and a network log adds the round-trip box
 * and the allowance button.
 */
#include "gui/line/line_window.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Group.H>
#include <FL/fl_ask.H>
#include <FL/fl_draw.H>

#include "gui/monitoring/log_files.hpp"
#include "platform/local_time.hpp"

namespace quarn::gui {

using polling::LineRow;
using protocol::ExchangeRecord;

// Starts from an empty string, so a column with nothing to show (no local time, no request, an
// unknown column) yields "". Columns 0 to 6 are time, address, request description, request bytes,
// answer bytes, outcome and response time.
void lineCellText(const LineRow& row, int column, const std::array<const char*, 256>& names,
                  char* out, std::size_t size) {
    const ExchangeRecord& r = row.record;
    out[0] = '\0';
    switch (column) {
    case 0: {
        std::tm local{};
        // wallMs is in milliseconds: 5123 gives second 5 for localTime and ".123" as the fraction
        // below.
        const auto seconds = static_cast<std::time_t>(row.wallMs / 1000);
        if (platform::localTime(seconds, local)) {
            std::snprintf(out, size, "%04d-%02d-%02d %02d:%02d:%02d.%03d", local.tm_year + 1900,
                          local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                          local.tm_sec, static_cast<int>(row.wallMs % 1000));
        }
        return;
    }
    case 1:
        // An entry without request bytes has no address to show, unless it is a late answer.
        if (r.requestLength > 0 || r.outcome == protocol::ExchangeOutcome::LateAnswer) {
            std::snprintf(out, size, "%u", unsigned{r.address});
        }
        return;
    case 2:
        polling::describeRequest(row, names, out, size);
        return;
    case 3:
        // The count may exceed the bytes the record holds, so only the held bytes are turned into
        // hex.
        polling::hexText(r.request.data(), std::min<std::size_t>(r.requestLength, r.request.size()),
                         out, size);
        return;
    case 4:
        polling::hexText(r.answer.data(), std::min<std::size_t>(r.answerLength, r.answer.size()),
                         out, size);
        // An answer longer than the record keeps is marked with its full byte count after the held
        // bytes.
        if (r.answerLength > r.answer.size() && size > 0) {
            const std::size_t at = std::char_traits<char>::length(out);
            std::snprintf(out + at, size - at, " ... (%u bytes)", unsigned{r.answerLength});
        }
        return;
    case 5:
        if (r.outcome == protocol::ExchangeOutcome::Exception) {
            std::snprintf(out, size, "exception %u", unsigned{r.exceptionCode});
        } else if (r.outcome == protocol::ExchangeOutcome::StrayBytes ||
                   r.outcome == protocol::ExchangeOutcome::LateAnswer) {
            // Stray bytes and late answers carry their byte count in parentheses after the
            // outcome.
            std::snprintf(out, size, "%s (%u)", polling::outcomeText(r.outcome),
                          unsigned{r.answerLength});
        } else {
            std::snprintf(out, size, "%s", polling::outcomeText(r.outcome));
        }
        return;
    case 6: {
        const std::int64_t t = r.responseTime();
        // The response time is in µs and shown as ms: 12345 gives "12.345". It is shown only when
        // it is not negative and a request was sent.
        if (t >= 0 && r.requestLength > 0) {
            std::snprintf(out, size, "%lld.%03lld", static_cast<long long>(t / 1000),
                          static_cast<long long>(t % 1000));
        }
        return;
    }
    default:
        return;
    }
}

// Joins the cells with ';' in column order, with the same texts the table draws. Each cell is cut
// to 199 characters by the 200-byte buffer.
std::string lineCsvRow(const LineRow& row, const std::array<const char*, 256>& names) {
    std::string line;
    std::array<char, 200> cell{};
    for (int c = 0; c < lineColumnCount; ++c) {
        lineCellText(row, c, names, cell.data(), cell.size());
        if (c > 0) {
            line += ';';
        }
        // No cell text holds ';' today; should one ever, it must not split the line.
        for (const char* p = cell.data(); *p != '\0'; ++p) {
            line += *p == ';' ? ',' : *p;
        }
    }
    return line;
}

std::string linePresetName(std::int64_t micros) {
    return "ondrix-line-" + localTimeText(micros, fileNameTimeFormat) + ".csv";
}

// Fills three lines: the totals for each outcome, the response times in ms and the line's load.
void lineCountersText(const polling::LineCounters& n, const polling::LineLoad& load, char* out,
                      std::size_t size) {
    using protocol::ExchangeOutcome;
    // A negative figure shows as 0.0 rather than as a negative time.
    const auto ms = [](std::int64_t us) { return us < 0 ? 0.0 : static_cast<double>(us) / 1000.0; };
    std::snprintf(
        out, size,
        "sent %llu   answered %llu   exceptions %llu   no answer %llu   answer gap %llu   "
        "bad CRC %llu   not fitting the request %llu\nwrong address/function/layout %llu/%llu/%llu "
        "  "
        "late answers dropped %llu (%llu bytes)   stray bytes dropped %llu   sent again %llu   "
        "port "
        "failures %llu\nresponse ms last %.1f mean %.1f longest %.1f   %.1f exchanges/s   "
        "line %.0f %%",
        static_cast<unsigned long long>(n.sent), static_cast<unsigned long long>(n.answered()),
        static_cast<unsigned long long>(n.count(ExchangeOutcome::Exception)),
        static_cast<unsigned long long>(n.count(ExchangeOutcome::NoAnswer)),
        static_cast<unsigned long long>(n.count(ExchangeOutcome::AnswerGap)),
        static_cast<unsigned long long>(n.count(ExchangeOutcome::BadCrc)),
        static_cast<unsigned long long>(n.count(ExchangeOutcome::AnswerDoesNotFit)),
        static_cast<unsigned long long>(n.count(ExchangeOutcome::WrongAddress)),
        static_cast<unsigned long long>(n.count(ExchangeOutcome::WrongFunction)),
        static_cast<unsigned long long>(n.count(ExchangeOutcome::BadLayout)),
        static_cast<unsigned long long>(n.count(ExchangeOutcome::LateAnswer)),
        static_cast<unsigned long long>(n.lateAnswerBytes),
        static_cast<unsigned long long>(n.strayBytes),
        static_cast<unsigned long long>(n.count(ExchangeOutcome::SentAgain)),
        static_cast<unsigned long long>(n.count(ExchangeOutcome::PortFailure)), ms(n.lastResponse),
        ms(n.meanResponse()), ms(n.longestResponse), load.exchangesPerSecond, load.share * 100.0);
}

// Writes two lines: the measured round trips with the allowance in use, then either how many
// answers the suggestion still waits for, or the suggestion and how it was reached.
void lineRoundTripText(const polling::RoundTripFigures& f, std::int64_t allowance, char* out,
                       std::size_t size) {
    const auto ms = [](std::int64_t us) { return static_cast<double>(us) / 1000.0; };
    const auto wholeMs = [](std::int64_t us) { return static_cast<long long>(us / 1000); };
    int used = 0;
    // Before any answer, no figures are shown, only the allowance.
    if (f.exchanges == 0) {
        used = std::snprintf(out, size, "round trip: no answer yet   allowance now %lld ms\n",
                             wholeMs(allowance));
    } else {
        used = std::snprintf(out, size,
                             "round trip ms last %.1f (on the wire %.1f)   99th percentile %.1f   "
                             "longest %.1f   allowance now %lld ms\n",
                             ms(f.lastRoundTrip), ms(f.lastWire), ms(f.percentileRoundTrip),
                             ms(f.longestRoundTrip), wholeMs(allowance));
    }
    // When the first line failed or filled the buffer, there is no room left and the second line
    // is dropped.
    if (used < 0 || static_cast<std::size_t>(used) >= size) {
        return;
    }
    const auto at = static_cast<std::size_t>(used);
    // A negative suggestion means there are too few answers so far; the line gives the number
    // needed and the number seen.
    if (f.suggestedAllowance < 0) {
        std::snprintf(out + at, size - at,
                      "Suggested allowance: after %zu exchanges answered (%zu so far)",
                      polling::RoundTrips::fewestForSuggestion, f.exchanges);
        return;
    }
    std::snprintf(
        out + at, size - at,
        "Suggested allowance %lld ms: %lld \xC3\x97 the 99th percentile of the round trip "
        "beyond the time on the wire (%.1f ms), rounded up to %lld ms, over the last %zu "
        "exchanges (%zu late answers)",
        wholeMs(f.suggestedAllowance),
        static_cast<long long>(polling::RoundTrips::suggestionFactor), ms(f.percentileBeyondWire),
        wholeMs(polling::RoundTrips::suggestionStep), f.exchanges, f.late);
}

// The columns' widths are fixed at the start and can be dragged; rows cannot be selected.
LineTable::LineTable(int x, int y, int w, int h, const polling::LineLog& lineLog,
                     const std::array<const char*, 256>& registerNames)
    : Fl_Table_Row(x, y, w, h), log(lineLog), names(registerNames) {
    cols(lineColumnCount);
    col_header(1);
    col_resize(1);
    row_height_all(rowHeight);
    col_header_height(20);
    static constexpr int widths[lineColumnCount] = {165, 55, 300, 190, 230, 170, 80};
    for (int c = 0; c < lineColumnCount; ++c) {
        col_width(c, widths[c]);
    }
    type(SELECT_NONE);
    end();
    // The scrollbar's callback is replaced, so that each scroll by the user also decides whether
    // the table keeps following the newest row.
    vscrollbar->callback(scrolledByUser, this);
}

void LineTable::scrolledByUser(Fl_Widget* scrollbar, void* data) {
    // Fl_Table's own handler runs first, so following is judged from where the view ended up.
    Fl_Table::scroll_cb(scrollbar, data);
    auto* table = static_cast<LineTable*>(data);
    table->following = table->atBottom();
}

bool LineTable::atBottom() const {
    // Within a pixel of the end, or nothing to scroll: every row fits.
    return table_h <= tih || vscrollbar->value() + 1 >= vscrollbar->maximum();
}

void LineTable::showNewest() {
    // While the user has scrolled up, nothing moves, so the rows they look at stay.
    if (following && rows() > 0) {
        top_row(rows() - 1); // scrolled as far as it goes: the last row at the bottom
    }
}

// After a change of size, the newest row is brought back into view if the table is following.
void LineTable::resize(int x, int y, int w, int h) {
    Fl_Table_Row::resize(x, y, w, h);
    showNewest();
}

void LineTable::draw_cell(TableContext context, int r, int c, int x, int y, int w, int h) {
    switch (context) {
    // The font is set once per page and holds for every header and cell drawn after it.
    case CONTEXT_STARTPAGE:
        fl_font(FL_HELVETICA, 12);
        return;
    case CONTEXT_COL_HEADER:
        fl_push_clip(x, y, w, h);
        fl_draw_box(FL_THIN_UP_BOX, x, y, w, h, FL_BACKGROUND_COLOR);
        fl_color(FL_BLACK);
        fl_draw(lineColumnTitles[c], x + 3, y, w - 6, h, FL_ALIGN_LEFT, nullptr, 0);
        fl_pop_clip();
        return;
    case CONTEXT_CELL: {
        // r counts from the first held row, and firstNumber turns it into the log's running
        // number. A null row is drawn as an empty white cell.
        const LineRow* row = log.rowByNumber(firstNumber + static_cast<std::uint64_t>(r));
        fl_push_clip(x, y, w, h);
        const bool failed = row != nullptr && protocol::isFailure(row->record.outcome);
        // Only the outcome column of a failed exchange is marked: white text on red.
        const Fl_Color background = c == 5 && failed ? FL_RED : FL_WHITE;
        fl_color(background);
        fl_rectf(x, y, w, h);
        cell[0] = '\0';
        if (row != nullptr) {
            lineCellText(*row, c, names, cell.data(), cell.size());
        }
        fl_color(c == 5 && failed ? FL_WHITE : FL_BLACK);
        // Device bytes never reach a cell as text, but no cell is read for '@' symbols.
        fl_draw(cell.data(), x + 3, y, w - 6, h, FL_ALIGN_LEFT, nullptr, 0);
        fl_color(FL_LIGHT2);
        fl_rect(x, y, w, h);
        fl_pop_clip();
        return;
    }
    case CONTEXT_NONE:
    case CONTEXT_ENDPAGE:
    case CONTEXT_ROW_HEADER:
    case CONTEXT_TABLE:
    case CONTEXT_RC_RESIZE:
        return;
    }
}

// Laid out for a serial port first. layOut adds the round-trip box and the allowance button once a
// refresh finds a network log.
LineWindow::LineWindow(polling::LineLog& lineLog, const std::array<const char*, 256>& names)
    : FocusMarkedWindow(1200, 560, lineWindowTitle), log(lineLog), registerNames(names) {
    countersBox = new Fl_Box(10, 10, 1180, 58);
    countersBox->box(FL_DOWN_BOX);
    countersBox->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_WRAP);
    countersBox->labelsize(12);
    countersBox->label(countersText.data());
    roundTripBox = new Fl_Box(10, 72, 1180, roundTripHeight);
    roundTripBox->box(FL_DOWN_BOX);
    roundTripBox->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_WRAP);
    roundTripBox->labelsize(12);
    roundTripBox->label(roundTripText.data());
    roundTripBox->hide(); // a serial port: nothing to show
    // y 76 is the counters' bottom (10 + 58) plus 8, where layOut puts the table without the
    // round-trip box. Its bottom, 510, is 10 above the buttons.
    table = new LineTable(10, 76, 1180, 434, log, registerNames);
    // The buttons keep their size in a narrower window: the row's empty end takes the change.
    auto* buttonRow = new Fl_Group(10, 520, 1180, 30);
    pauseButton = new Fl_Toggle_Button(10, 520, 100, 30, "Pause");
    pauseButton->selection_color(fl_rgb_color(255, 190, 60)); // pressed: clearly on
    pauseButton->tooltip("The view stands still while this is down; recording goes on");
    pauseButton->callback(
        [](Fl_Widget*, void* self) {
            auto* w = static_cast<LineWindow*>(self);
            // Runs on both press and release: all ones differs from log.changes, so the next due
            // refresh redraws. On press it adds the paused note; on release it shows what came
            // meanwhile.
            w->shownChanges = ~std::uint64_t{0}; // show what came while paused
        },
        this);
    clearButton = new Fl_Button(120, 520, 100, 30, "Clear");
    clearButton->callback(
        [](Fl_Widget*, void* self) {
            auto* w = static_cast<LineWindow*>(self);
            // Clears only when a confirmation is set and answers yes; with none set, Clear does
            // nothing.
            if (w->confirmClear && w->confirmClear()) {
                w->clear();
            }
        },
        this);
    saveButton = new Fl_Button(230, 520, 100, 30, "Save");
    saveButton->callback([](Fl_Widget*, void* self) { static_cast<LineWindow*>(self)->save(); },
                         this);
    takeButton = new Fl_Button(340, 520, 220, 30, "Use suggested allowance");
    takeButton->tooltip("Sets the network allowance to the suggestion shown above, from the "
                        "next request on; kept for the next start");
    takeButton->callback(
        [](Fl_Widget*, void* self) {
            auto* w = static_cast<LineWindow*>(self);
            // Only a positive suggestion is passed on, and only when a receiver is set.
            if (w->suggested > 0 && w->takeAllowance) {
                w->takeAllowance(w->suggested);
            }
        },
        this);
    takeButton->hide(); // a serial port: no allowance
    buttonRow->resizable(new Fl_Box(570, 520, 620, 30));
    buttonRow->end();
    // The table takes the window's change in height; the boxes above and the buttons below keep
    // theirs.
    resizable(table);
    end();
}

bool askNativeClearLine() {
    // True only when the first button, "Clear", is chosen.
    return fl_choice_n("Empty the line log? The exchanges shown are lost.", "Clear", "Cancel",
                       nullptr) == 0;
}

void notePaused(char* text, std::size_t size) {
    // Appends after the text already in the buffer, cut to what `size` leaves.
    const std::size_t used = std::strlen(text);
    std::snprintf(text + used, size - used, "%s", "   \xe2\x80\x94 Paused");
}

void LineWindow::show() {
    // A window opened afresh follows the newest row again, even if it was scrolled up when it was
    // hidden.
    if (!shown()) {
        table->following = true;
    }
    Fl_Double_Window::show();
    table->showNewest();
}

void LineWindow::clear() {
    // With refreshedOnce false and shownChanges differing, nextDue returns 0 and the next refresh
    // redraws at once, without waiting an interval.
    log.clear();
    table->firstNumber = 0;
    table->rows(0);
    shownChanges = ~std::uint64_t{0};
    lastRefresh = 0;
    refreshedOnce = false;
    table->redraw();
}

void LineWindow::pass(const polling::Pass& p) {
    // The wall clock is kept only for the save dialog's preset name; refresh runs on the cycle's
    // clock.
    wallMicros = p.wallMicros;
    refresh(p.now);
}

std::int64_t LineWindow::nextDue() {
    // Returns neverDue while hidden or unchanged, 0 (at once) before the first refresh, and
    // otherwise one interval after the last.
    if (!shown() || log.changes == shownChanges) {
        return protocol::neverDue;
    }
    return refreshedOnce ? lastRefresh + refreshInterval : 0;
}

void LineWindow::refresh(std::int64_t now) {
    // With lastRefresh 1000 and an interval of 250, a change at 1100 waits until 1250.
    if (!shown() || log.changes == shownChanges ||
        (refreshedOnce && now < lastRefresh + refreshInterval)) {
        return;
    }
    refreshedOnce = true;
    lastRefresh = now;
    shownChanges = log.changes;
    // The layout is redone only when the log's network state differs from the one laid out.
    if (log.overNetwork != networkLayout) {
        layOut(log.overNetwork);
    }
    lineCountersText(log.counters, log.load(now), countersText.data(), countersText.size());
    if (networkLayout) {
        const polling::RoundTripFigures figures = log.roundTrips.figures();
        suggested = figures.suggestedAllowance;
        // Taking is offered only for a positive suggestion that differs from the allowance in use.
        if (suggested > 0 && suggested != log.networkAllowance) {
            takeButton->activate();
        } else {
            takeButton->deactivate();
        }
        lineRoundTripText(figures, log.networkAllowance, roundTripText.data(),
                          roundTripText.size());
        roundTripBox->label(roundTripText.data());
        roundTripBox->redraw();
    }
    // The note goes into the text before it becomes the label, so the box shows it with the
    // counters.
    if (pauseButton->value() != 0) {
        notePaused(countersText.data(), countersText.size());
    }
    countersBox->label(countersText.data());
    countersBox->redraw();
    if (pauseButton->value() != 0) {
        return; // the view stands still; recording goes on
    }
    const std::uint64_t total = log.total();
    const std::uint64_t held = log.size();
    // With 1500 recorded and 1000 held, firstNumber is 500 and table row 0 is running number 500.
    table->firstNumber = total - held;
    if (table->rows() != static_cast<int>(held)) {
        table->rows(static_cast<int>(held));
        table->row_height_all(rowHeight); // new rows come with FLTK's default height
    }
    // Follow the newest row unless the user has scrolled up from it.
    table->showNewest();
    table->redraw();
}

void LineWindow::layOut(bool network) {
    networkLayout = network;
    // The table fills the space from below the counters (or the round-trip box, with 4-pixel gaps)
    // to 10 pixels above the buttons.
    const int top = countersBox->y() + countersBox->h();
    const int bottom = pauseButton->y() - 10;
    int tableTop = top + 8;
    if (network) {
        roundTripBox->resize(countersBox->x(), top + 4, countersBox->w(), roundTripHeight);
        roundTripBox->show();
        takeButton->show();
        tableTop = top + 4 + roundTripHeight + 4;
    } else {
        roundTripBox->hide();
        takeButton->hide();
    }
    table->resize(table->x(), tableTop, table->w(), bottom - tableTop);
    init_sizes(); // a later resize of the window starts from this layout
    redraw();
}

void LineWindow::save() {
    // The purpose "line-csv" makes the dialog start in the folder last chosen for a line save.
    const std::optional<std::string> path = choosePath(
        SaveQuestion{"Save the line", "CSV\t*.csv\n", linePresetName(wallMicros), "line-csv"});
    if (!path) {
        return;
    }
    // The header goes first and then each held row; writing stops at the first failed line, and
    // only that failure is shown.
    polling::WriteResult written = writeLine(*path, false, lineCsvHeader);
    for (std::size_t i = 0; written.ok() && i < log.size(); ++i) {
        written = writeLine(*path, true, lineCsvRow(log.row(i), registerNames));
    }
    if (!written) {
        alertWriteFailure(*path, written);
    }
}

} // namespace quarn::gui
