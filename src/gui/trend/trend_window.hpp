#pragma once
// The trend window: the live values (or the columns of an opened CSV log) as curves, one strip
// per quantity with its own vertical scale, all on one time axis. The histories belong to the
// trend store (trends/trends.hpp) and the scale is trends/plot_scale.hpp; the window only chooses
// what to show and draws it (trend_plot.cpp, step by step).

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <FL/Fl_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Menu_Button.H>
#include <FL/Fl_Widget.H>

#include "gui/file_dialog.hpp"
#include "gui/focus_mark.hpp"
#include "gui/view.hpp"
#include "trends/csv_log.hpp"
#include "trends/trends.hpp"

namespace quarn::gui {

class TrendWindow;

// The strips and the time axis. Mouse over a strip: the cursor; dragging: zoom to the stretch.
class TrendPlot : public Fl_Widget {
public:
    TrendPlot(int x, int y, int w, int h, TrendWindow& window);
    void draw() override;
    int handle(int event) override;
    // Draws the plot into the rectangle (also into an offscreen buffer for the picture).
    void drawAt(int x, int y, int w, int h);

private:
    TrendWindow& window;
    std::vector<polling::TrendColumn> columns;
    int dragFrom = -1;
    int dragTo = -1;
};

// The spans offered, from the newest value back; the last is everything held.
inline constexpr const char* trendSpanTexts[] = {"5 min", "30 min", "2 h", "24 h", "everything"};
inline constexpr std::int64_t trendSpans[] = {5 * 60000, 30 * 60000, 2 * 3600000, 24 * 3600000, 0};

class TrendWindow : public FocusMarkedWindow, public View {
public:
    static constexpr int plotTop = 40;

    Fl_Choice* spanChoice = nullptr;
    Fl_Button* followButton = nullptr;
    Fl_Menu_Button* removeMenu = nullptr;
    Fl_Button* pictureButton = nullptr;
    Fl_Button* dataButton = nullptr;
    Fl_Button* openButton = nullptr;
    Fl_Button* liveButton = nullptr;
    TrendPlot* plot = nullptr;

    // What is shown: the live histories or an opened log, and which of its quantities.
    polling::Trends* live;
    std::unique_ptr<polling::Trends> log; // the opened CSV log, if any
    bool showingLog = false;
    std::string logName;
    std::vector<std::uint8_t> liveShown; // keys of the shown live quantities, in strip order
    std::vector<std::uint8_t> logShown;
    bool following = true;                 // the span ends at the newest value
    std::int64_t viewFrom = 0, viewTo = 0; // ms, while not following
    int cursorX = -1;                      // plot column of the cursor; -1 none
    std::int64_t wallMs = 0;               // ms: the live time axis ends here while following

    // Tests answer the file dialogs and the alerts.
    PathChooser choosePicturePath = askNativeSavePath;
    PathChooser chooseDataPath = askNativeSavePath;
    PathChooser chooseLogPath = askNativeOpenPath;
    WriteFailureAlert alertWriteFailure = alertCouldNotWrite;
    std::function<void(const std::string&)> alertBadLog; // fl_alert with the message

    explicit TrendWindow(polling::Trends& liveTrends);
    ~TrendWindow() override;
    // The controls in one row as made, or in two rows in a narrower window; the plot below.
    void resize(int x, int y, int w, int h) override;

    // Shows the window (raised) with the live quantity `key` added, once.
    void addLive(std::uint8_t key);
    void remove(std::size_t strip);
    // Called from the polling pass: redraws at most twice a second, only while shown, when
    // something new came or the live axis moves on.
    void pass(const polling::Pass& pass) override;
    std::int64_t nextDue() override;
    Fl_Window& window() override { return *this; }

    const polling::Trends& source() const { return showingLog && log ? *log : *live; }
    const std::vector<std::uint8_t>& shownKeys() const { return showingLog ? logShown : liveShown; }
    // The time span drawn, ms.
    void viewRange(std::int64_t& from, std::int64_t& to) const;
    void zoomTo(std::int64_t from, std::int64_t to);
    void follow();

    bool savePicture();
    bool saveData();
    bool openLog();
    // Reads the file to its end at once; false and the alert when it is none of Ondrix's files.
    bool openLogFile(const std::string& path);
    // Starts reading the file; the passes read it on in steps (loadStep), the title showing how
    // far, so that a large log never holds the window.
    void startLog(const std::string& path);
    // One step of the file being read: about `bytes` of it. True once it is shown or refused.
    bool loadStep(std::size_t bytes = loadStepBytes);
    bool loading() const { return reader != nullptr; }
    static constexpr std::size_t loadStepBytes = 4u << 20;
    std::string logNote; // what the reader said of the shown file (a cut last line), or empty
    void showLive();

    // The PNG bytes' source: the plot drawn offscreen, as RGB rows.
    std::vector<unsigned char> pictureRgb(int& w, int& h);

private:
    // The controls above the plot, in reading order, with their widths as made.
    std::array<std::pair<Fl_Widget*, int>, 7> controlRow{};
    void layOut();

    std::int64_t lastRedraw = 0;
    std::uint64_t drawnVersion = 0;
    std::string titleText;
    std::unique_ptr<polling::CsvLogReader> reader; // the file being read, in steps
    std::FILE* readerFile = nullptr;
    std::string readerPath;
    int shownProgress = -1; // percent in the title while reading
    bool lastOpenOk = false;
    void closeReader();
    bool showResult(polling::CsvLogResult result, const std::string& path);
    std::vector<std::string> removeTexts;
    void changed();
};

// Clock-time text of a wall time in ms (local time); of an operating time when !clock.
std::string trendTimeText(std::int64_t ms, bool clock, const char* clockFormat = "%H:%M:%S");
// A time of `trends` as its source gave it: clock time to the millisecond
// ("2026-12-14 11:45:03.250"), or the operating time of its stretch ("00h:10m:06s").
std::string savedTimeText(const polling::Trends& trends, std::int64_t ms);
// A value with `decimals` digits after the point, as its read-out showed it (-1: unknown).
std::string savedValueText(double value, int decimals);

} // namespace quarn::gui
