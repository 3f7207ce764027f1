#pragma once
// A parameter set: the editors of one device tab with the value each showed from the device,
// kept in a text file that can be read, diffed and applied to a device again.
//
// The file, line by line (UTF-8, one record per line, ';' between fields; a UTF-8 byte-order
// mark before the first line and CR LF line ends are read as well):
//
//   ondrix parameter set;1
//   program;0.1
//   date;2026-12-14 06:10:42
//   device type;82
//   text 1;WR-4711            identification texts, escaped (\\ \; \n \r \t \xNN)
//   text 2;...
//   text 3;...
//   software version;V2.17    the text of register index 2, escaped, or absent
//   caption;read index;write index;register word;value
//   UDCLOW;50;120;480;48.0
//   UsolCor_KL    X 0…9 point 3;160;160;absent;absent
//   ...
//   end;39                    the number of parameter lines: a file without it is cut short
//
// A curve point is named by the curve's caption, " point " and the point's number from 0. An
// editor whose value has not been read is written as "absent" in both the word and the value.
// The value is written as the spinner shows it (as many decimals as the step has).
//
// A file is read against the editors' descriptions (caption, indices, limits, converters),
// filled from the device element tables.

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "inverter/device_tabs.hpp"
#include "polling/device_editors.hpp"
#include "polling/editor.hpp"

namespace quarn::polling {

// The program's version as the build names it.
extern const char* const programVersion;

// A file of this size or more is not read at all.
inline constexpr std::uint64_t maximumSetFileBytes = 50ULL * 1024 * 1024;

// The decimals a spinner with this step shows: the step's fraction digits (0.1: 1, 0.062055: 6).
int decimalsOf(double step);
// `value` as the spinner with this step shows it.
std::string valueText(double value, double step);
// Two values stand on the same point of a step grid: less than half a step apart.
bool sameGridPoint(double a, double b, double step);
// The grid point minimum + k * step nearest `value`, computed as the converters compute one.
double gridPoint(double value, double minimum, double step);

// One parameter line.
struct SetRow {
    std::string caption;
    std::uint8_t readIndex = 0;
    std::uint8_t writeIndex = 0;
    std::optional<std::uint16_t> word; // nothing: absent
    std::optional<double> value;       // on the editor's grid; nothing: absent
    std::string valueText;             // as written ("absent" when absent)
    std::size_t line = 0;              // line number in the file it came from (1-based)
};

struct ParameterSet {
    std::string program;
    std::string date;
    std::uint16_t deviceType = 0;
    std::array<std::string, 3> texts;           // identification texts 1, 2, 3, unescaped
    std::optional<std::string> softwareVersion; // the text of register index 2
    std::vector<SetRow> rows;
};

// The whole file text. `rows` as they stand; a row without a value is written as absent.
std::string setFileText(const ParameterSet& set);

// A reader's failure: which file, which line (0: the file as a whole), what.
struct SetFileError {
    std::string path;
    std::size_t line = 0;
    std::string reason;
    // "<path>, line <n>: <reason>" or "<path>: <reason>".
    std::string message() const;
};

struct SetFileReading {
    ParameterSet set;
    std::optional<SetFileError> error; // the first fault found; set holds what came before it
    // A value lies outside its editor's limits or off its grid: shown, never applied.
    std::optional<SetFileError> valueError;
};

// The editors of a device type (empty span for an unknown one).
using DescriptionsOf = std::function<std::span<const EditorDescription>(std::uint16_t)>;

// Parses file text; `path` only names the file in errors. Structural faults (not a parameter
// set, cut short, unknown caption or index, a word that does not fit its value) end the reading
// with `error`; the first value outside its limits or off its grid is kept in `valueError`.
SetFileReading readSetText(std::string_view text, const std::string& path,
                           const DescriptionsOf& descriptionsOf);
// Reads the open `file` to its end (refusing one of maximumSetFileBytes or more) and parses it;
// `path` only names it in errors, and a null `file` is one that could not be opened. Owns no
// file: the caller opens it (so that the platform decides how a name becomes a file) and
// closes it.
SetFileReading readSetFile(std::FILE* file, const std::string& path,
                           const DescriptionsOf& descriptionsOf);

// Escaping of device texts in the file: backslash, ';', control characters.
std::string escapeSetText(std::string_view text);
std::string unescapeSetText(std::string_view text);

// A comparison row: the file's parameter beside the device's editor.
struct ComparedRow {
    std::size_t setRow = 0; // index into ParameterSet::rows
    std::size_t editor = 0; // index into the device's descriptions
    std::string deviceText; // the device value as shown, "" while not read
    bool differs = false;   // both values known and on different grid points, or one absent
    bool ticked = false;    // chosen for Apply (only a differing row with a file value)
};

// What the device's editor shows now: its value when read, else nothing.
using DeviceValueOf = std::function<std::optional<double>(std::size_t editor)>;

// Pairs every file row with its editor (by caption and indices) in file order.
std::vector<ComparedRow> compareSet(const ParameterSet& set,
                                    std::span<const EditorDescription> editors,
                                    const DeviceValueOf& deviceValueOf);
// Refreshes the device side of an existing comparison (the ticks stay).
void refreshComparison(std::vector<ComparedRow>& rows, const ParameterSet& set,
                       std::span<const EditorDescription> editors,
                       const DeviceValueOf& deviceValueOf);

// Names of the files written beside an applied set `path` ("x.par"):
// "x.backup-<stamp>.par" and "x.record.txt".
std::string backupPathFor(const std::string& path, std::string_view stamp);
std::string recordPathFor(const std::string& path);
// One record line: "<time>;<caption>;<old>;<new>;<result>".
std::string recordLine(std::string_view time, std::string_view caption, std::string_view oldValue,
                       std::string_view newValue, std::string_view result);

// What the window sees of the editor being written, once per pass.
enum class EditorPhase : std::uint8_t {
    Ready,        // shows a device value
    Busy,         // reading, or a write under way
    Acknowledged, // the write was acknowledged, read-back to follow
    Failed,       // the write failed (red), read-back to follow
    Disabled,     // the tab was removed: the link is lost or the device type changed
};

// The phase of an editor as Apply sees it.
EditorPhase phaseOf(const Editor& editor);

// Apply: the ticked rows one after the other, each written through its editor and read back
// equal before the next. Plain data and one step function with `now` passed in.
class ApplyPlan {
public:
    enum State : std::uint8_t {
        Idle = 0,     // nothing to do
        WriteDue = 1, // the window is to write row `current`
        Waiting = 2,  // written; waiting for the editor to read back
        Done = 3,     // every ticked row read back equal
        Stopped = 4,  // stopped at row `current`; `reason` says why
    };
    enum Action : std::uint8_t { Nothing, Write };
    // How long a row may take from its write to its read-back, µs.
    static constexpr std::int64_t rowTimeoutMicros = 30'000'000;

    // The rows to write, in file order (indices into the comparison).
    void start(std::vector<std::size_t> rows);
    // One pass. `phase` and `shown` describe the editor of the row being written; `expected`
    // is the file value. Write: the window requests the editor's write now (requestWrite),
    // then calls written().
    Action step(EditorPhase phase, std::optional<double> shown, double expected, double step,
                std::int64_t now);
    // The write was requested: `sent` false when the editor refused (its value already equal).
    void written(bool sent, std::int64_t now);
    // Disconnect or lost link: stops and says how far it got. A row whose write the device
    // had acknowledged is finished as written, not read back; one still in flight as stopped.
    void linkLost();

    State state = Idle;
    std::vector<std::size_t> rows;
    std::size_t current = 0; // position in `rows`
    bool sawFailure = false;
    bool sawProgress = false;     // the editor left Ready after the write
    bool sawAcknowledged = false; // the device acknowledged the write of the current row
    // Stopped after the device acknowledged the write of row `current` but before its read-back:
    // the device most likely holds the new value, unconfirmed.
    bool writtenNotReadBack = false;
    std::int64_t writtenAt = 0;
    std::string reason;
    // The outcome of the last finished row ("read back equal", ...), for the record.
    std::string lastResult;
    // A row ended in the last step or linkLost (equal, failed, differing, cut off).
    bool rowFinished = false;
    std::size_t finishedRow = 0;

    bool running() const { return state == WriteDue || state == Waiting; }
    std::size_t doneCount() const { return current; }

private:
    void finishRow(const char* result, bool ok);
};

} // namespace quarn::polling
