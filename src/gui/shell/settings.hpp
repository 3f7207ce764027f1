#pragma once
// What Ondrix keeps between starts, and the rules that turn a stored text back into a value:
// every entry is checked on its own (its kind, then its range), and an entry that is missing or
// wrong keeps its default while the others are taken. The store that reads and writes the file
// (gui/settings_store.hpp) hands this object plain key/value texts, so the rules are tested
// without a window or a file.
//
// Numbers are written and read in the C locale: "1.5", never "1,5".

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quarn::polling {

// Where a window stood and whether it was open when the program last saw it.
struct WindowPlace {
    bool open = false;
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    bool operator==(const WindowPlace&) const = default;
};

struct Settings {
    // Limits of what is taken from the file.
    static constexpr std::size_t longestText = 1024; // port text, folder
    static constexpr int farthestPlace = 100000;     // |x|, |y| of a window, pixels
    static constexpr int largestSize = 100000;       // w, h of a window, pixels
    static constexpr double smallestScale = 0.5;     // FLTK's own zoom steps run 0.5 .. 3
    static constexpr double largestScale = 3.0;
    static constexpr int refreshSteps = 10;    // slider positions 0 .. 10 (tenths); 10 is "off"
    static constexpr int csvIntervalCount = 4; // "3 s", "10 s", "60 s", "600 s"
    static constexpr std::size_t networkPortsKept = 8;    // network ports offered, newest first
    static constexpr int largestNetworkAllowance = 10000; // ms

    std::string port = "COM1";
    std::string address = "00"; // the address field's text
    bool autoAddress = true;
    int refreshStep = 2;                   // the refresh slider at 0.2: 3 s
    int csvIntervalIndex = 0;              // "3 s"
    bool csvFilesPerDay = false;           // the CSV log in a file per local date
    bool csvPcTime = false;                // the CSV log's first column the PC's local time
    bool reconnect = true;                 // reconnect by itself after a lost link
    std::optional<WindowPlace> mainWindow; // only x and y are used
    double scale = 1.0;                    // the zoom chosen with Ctrl + and Ctrl -
    // What an answer over a network port may take beyond the line's deadline, ms.
    int networkAllowanceMs = 500;
    // The network ports ("tcp://HOST:PORT") connected before, the last one first.
    std::vector<std::string> networkPorts;
    std::map<std::string, std::string, std::less<>> folders; // dialog purpose -> folder
    std::map<std::string, WindowPlace, std::less<>> windows; // extra window -> place

    bool operator==(const Settings&) const = default;
};

using SettingsEntries = std::map<std::string, std::string, std::less<>>;

// The settings in `entries`; every entry that is missing, of the wrong kind or out of range
// keeps its default. Unknown keys are ignored.
Settings settingsFrom(const SettingsEntries& entries);
// The entries that give `settings` back through settingsFrom.
SettingsEntries entriesOf(const Settings& settings);

// Puts the network port `name` first among those remembered (once; the oldest beyond
// networkPortsKept is forgotten). A name that is not a network port is not remembered.
void rememberNetworkPort(Settings& settings, std::string_view name);
inline constexpr std::string_view networkPortPrefix = "tcp://";

// The strict parsers behind settingsFrom: the whole text must be the number (C locale).
std::optional<long long> integerIn(std::string_view text, long long lowest, long long highest);
std::optional<double> decimalIn(std::string_view text, double lowest, double highest);
// A text that may be kept: not empty, at most longestText bytes, no control characters.
bool isKeptText(std::string_view text);
// A window or dialog name usable in a key: letters, digits and '-'.
bool isKeyName(std::string_view name);

// The part of a screen windows may take (the desktop without task bars), in screen pixels.
struct ScreenArea {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
};

// A window smaller than this was not placed by a user: its kept place is not taken.
inline constexpr int smallestWindowWidth = 100;
inline constexpr int smallestWindowHeight = 60;

// Where a window goes that was kept at `kept` (x, y, w, h), on these screens. The screen is the
// one that holds the window's title bar corner (the middle of its top left 40 × 40 pixels);
// the window keeps its size shrunk to that screen's area and is moved as little as needed to
// lie wholly on it. Nothing, so that the window keeps its own default place and size, when no
// screen holds the corner or the kept size is below the smallest window.
std::optional<WindowPlace> placeOnScreens(const WindowPlace& kept,
                                          std::span<const ScreenArea> screens);

} // namespace quarn::polling
