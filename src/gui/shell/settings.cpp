/*
 * Turns the settings store's flat key/value texts into a Settings and back. settingsFrom reads
 * each key on its own through the strict parsers integerIn, decimalIn, isKeptText and isKeyName,
 * so a key that is missing or fails leaves its default while the rest are taken. entriesOf writes
 * texts that settingsFrom reads back into the same values. Window places are read whole through
 * placeIn, and folder and window keys are found by their prefixes. placeOnScreens fits a kept
 * window onto the present screens, and rememberNetworkPort keeps the network-port list newest
 * first and bounded.
 */
#include "settings.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "polling/round_trips.hpp"

namespace quarn::polling {

// The largest allowance a technician may set is the largest one the round trips suggest.
static_assert(RoundTrips::largestSuggestion ==
              std::int64_t{Settings::largestNetworkAllowance} * 1000);

namespace {

constexpr std::string_view folderPrefix = "folder.";
constexpr std::string_view windowPrefix = "window.";
// The order matches the values array in entriesOf, which pairs each field name with its number by
// index.
constexpr std::string_view placeFields[] = {"open", "x", "y", "w", "h"};

// Returns a pointer into `entries` that is valid while the map lives, or nullptr when the key is
// absent.
const std::string* find(const SettingsEntries& entries, std::string_view key) {
    const auto found = entries.find(key);
    return found == entries.end() ? nullptr : &found->second;
}

// Leaves `into` unchanged when the key is absent or its text fails, so the caller's default
// stands: "refresh" = "11" exceeds refreshSteps (10), and refreshStep keeps 2.
template <class T>
void takeInteger(const SettingsEntries& entries, std::string_view key, long long lowest,
                 long long highest, T& into) {
    if (const std::string* text = find(entries, key)) {
        if (const auto value = integerIn(*text, lowest, highest)) {
            into = static_cast<T>(*value);
        }
    }
}

// A window's place is taken whole or not at all: a place without its size is no place.
std::optional<WindowPlace> placeIn(const SettingsEntries& entries, const std::string& prefix,
                                   bool withSize) {
    const auto field = [&](std::string_view name, long long lowest, long long highest) {
        const std::string* text = find(entries, prefix + std::string(name));
        return text != nullptr ? integerIn(*text, lowest, highest) : std::nullopt;
    };
    // A missing "open" reads as closed, but x and y are required.
    const auto open = field("open", 0, 1);
    const auto x = field("x", -Settings::farthestPlace, Settings::farthestPlace);
    const auto y = field("y", -Settings::farthestPlace, Settings::farthestPlace);
    if (!x || !y) {
        return std::nullopt;
    }
    // Without a size, w and h stay 0; the main window is read this way.
    WindowPlace place{open.value_or(0) != 0, static_cast<int>(*x), static_cast<int>(*y), 0, 0};
    if (withSize) {
        const auto w = field("w", 1, Settings::largestSize);
        const auto h = field("h", 1, Settings::largestSize);
        if (!w || !h) {
            return std::nullopt;
        }
        place.w = static_cast<int>(*w);
        place.h = static_cast<int>(*h);
    }
    return place;
}

} // namespace

std::optional<long long> integerIn(std::string_view text, long long lowest, long long highest) {
    long long value = 0;
    const char* end = text.data() + text.size();
    // from_chars takes no leading '+' or whitespace and works in the C locale. A value beyond long
    // long reports an error instead of wrapping.
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // Requiring stop == end rejects trailing text: "12a" fails, while "007" gives 7.
    if (text.empty() || error != std::errc{} || stop != end || value < lowest || value > highest) {
        return std::nullopt;
    }
    return value;
}

std::optional<double> decimalIn(std::string_view text, double lowest, double highest) {
    double value = 0;
    const char* end = text.data() + text.size();
    // from_chars also accepts "inf" and "nan", so the isfinite check is what keeps them out.
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc{} || stop != end || !std::isfinite(value) ||
        value < lowest || value > highest) {
        return std::nullopt;
    }
    return value;
}

bool isKeptText(std::string_view text) {
    if (text.empty() || text.size() > Settings::longestText) {
        return false;
    }
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        // This rejects C0 control bytes and DEL. Bytes of 0x80 and above, as in UTF-8 names, pass.
        if (u < 0x20 || u == 0x7F) {
            return false;
        }
    }
    return true;
}

bool isKeyName(std::string_view name) {
    if (name.empty() || name.size() > 64) {
        return false;
    }
    for (const char c : name) {
        const bool ok =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        if (!ok) {
            return false;
        }
    }
    return true;
}

Settings settingsFrom(const SettingsEntries& entries) {
    Settings s;
    if (const std::string* port = find(entries, "port"); port != nullptr && isKeptText(*port)) {
        s.port = *port;
    }
    // The address field takes what the user typed; only a plain number of up to three digits
    // comes back (the field's own rule reads it at Connect).
    if (const std::string* address = find(entries, "address");
        address != nullptr && integerIn(*address, 0, 999) && address->size() <= 3 &&
        address->front() != '+') {
        s.address = *address;
    }
    // A bool is read through an int so that takeInteger's 0..1 range applies: "2" keeps the
    // default.
    int autoAddress = s.autoAddress ? 1 : 0;
    takeInteger(entries, "auto", 0, 1, autoAddress);
    s.autoAddress = autoAddress != 0;
    int reconnect = s.reconnect ? 1 : 0;
    takeInteger(entries, "reconnect", 0, 1, reconnect);
    s.reconnect = reconnect != 0;
    takeInteger(entries, "refresh", 0, Settings::refreshSteps, s.refreshStep);
    takeInteger(entries, "csv-interval", 0, Settings::csvIntervalCount - 1, s.csvIntervalIndex);
    int perDay = s.csvFilesPerDay ? 1 : 0;
    takeInteger(entries, "csv-per-day", 0, 1, perDay);
    s.csvFilesPerDay = perDay != 0;
    int pcTime = s.csvPcTime ? 1 : 0;
    takeInteger(entries, "csv-pc-time", 0, 1, pcTime);
    s.csvPcTime = pcTime != 0;
    // An out-of-range or malformed scale keeps 1.0 rather than clearing the value.
    if (const std::string* scale = find(entries, "scale")) {
        s.scale =
            decimalIn(*scale, Settings::smallestScale, Settings::largestScale).value_or(s.scale);
    }
    takeInteger(entries, "network-allowance-ms", 0, Settings::largestNetworkAllowance,
                s.networkAllowanceMs);
    // Slots .0 to .7 are read in order, so newest-first order survives. A missing or bad slot is
    // skipped without stopping later ones, and a repeated name is taken once.
    for (std::size_t i = 0; i < Settings::networkPortsKept; ++i) {
        const std::string* name = find(entries, "network-port." + std::to_string(i));
        if (name != nullptr && isKeptText(*name) && name->starts_with(networkPortPrefix) &&
            std::find(s.networkPorts.begin(), s.networkPorts.end(), *name) ==
                s.networkPorts.end()) {
            s.networkPorts.push_back(*name);
        }
    }
    // Only main.x and main.y are needed; entriesOf writes nothing else for the main window.
    s.mainWindow = placeIn(entries, "main.", false);
    for (const auto& [key, value] : entries) {
        const std::string_view k = key;
        if (k.starts_with(folderPrefix)) {
            const std::string_view purpose = k.substr(folderPrefix.size());
            if (isKeyName(purpose) && isKeptText(value)) {
                s.folders.emplace(purpose, value);
            }
        } else if (k.starts_with(windowPrefix) && k.ends_with(".x")) {
            // For "window.log.x" (12 bytes) the name is the 12 − 7 − 2 = 3 bytes "log". An empty
            // name, as in "window..x", fails isKeyName.
            const std::string_view name =
                k.substr(windowPrefix.size(), k.size() - windowPrefix.size() - 2);
            if (isKeyName(name)) {
                const std::string prefix = std::string(windowPrefix) + std::string(name) + ".";
                // Each window is found through its ".x" key only, then read whole with all five
                // fields under its prefix.
                if (const auto place = placeIn(entries, prefix, true)) {
                    s.windows.emplace(name, *place);
                }
            }
        }
    }
    return s;
}

SettingsEntries entriesOf(const Settings& s) {
    SettingsEntries e;
    e["port"] = s.port;
    e["address"] = s.address;
    e["auto"] = s.autoAddress ? "1" : "0";
    e["reconnect"] = s.reconnect ? "1" : "0";
    e["refresh"] = std::to_string(s.refreshStep);
    e["csv-interval"] = std::to_string(s.csvIntervalIndex);
    e["csv-per-day"] = s.csvFilesPerDay ? "1" : "0";
    // Leaving the key out when off reads back the same, since an absent key keeps the default
    // false.
    if (s.csvPcTime) { // off, as before the column existed, is not written
        e["csv-pc-time"] = "1";
    }
    std::array<char, 32> scale{};
    // to_chars gives the shortest text that parses back to the same double, in the C locale, so
    // 1.0 is written as "1". 32 bytes hold any double.
    const auto written = std::to_chars(scale.data(), scale.data() + scale.size(), s.scale);
    e["scale"] = std::string(scale.data(), written.ptr);
    if (s.networkAllowanceMs != Settings{}.networkAllowanceMs) { // the default is not written
        e["network-allowance-ms"] = std::to_string(s.networkAllowanceMs);
    }
    for (std::size_t i = 0; i < s.networkPorts.size() && i < Settings::networkPortsKept; ++i) {
        e["network-port." + std::to_string(i)] = s.networkPorts[i];
    }
    if (s.mainWindow) {
        // "main.open" is not written; placeIn reads its absence as closed, and mainWindow's open
        // is unused.
        e["main.x"] = std::to_string(s.mainWindow->x);
        e["main.y"] = std::to_string(s.mainWindow->y);
    }
    for (const auto& [purpose, folder] : s.folders) {
        e[std::string(folderPrefix) + purpose] = folder;
    }
    for (const auto& [name, place] : s.windows) {
        const std::string prefix = std::string(windowPrefix) + name + ".";
        const int values[] = {place.open ? 1 : 0, place.x, place.y, place.w, place.h};
        for (std::size_t i = 0; i < std::size(placeFields); ++i) {
            e[prefix + std::string(placeFields[i])] = std::to_string(values[i]);
        }
    }
    return e;
}

std::optional<WindowPlace> placeOnScreens(const WindowPlace& kept,
                                          std::span<const ScreenArea> screens) {
    // The size check runs before any screen is looked at, so a window smaller than 100 × 60 is
    // never placed.
    if (kept.w < smallestWindowWidth || kept.h < smallestWindowHeight) {
        return std::nullopt;
    }
    // Wide arithmetic: a kept place may lie near the limits of int.
    const long long cornerX = static_cast<long long>(kept.x) + std::min(kept.w, 40) / 2;
    const long long cornerY = static_cast<long long>(kept.y) + std::min(kept.h, 40) / 2;
    for (const ScreenArea& screen : screens) {
        if (screen.w <= 0 || screen.h <= 0 || cornerX < screen.x ||
            cornerX >= static_cast<long long>(screen.x) + screen.w || cornerY < screen.y ||
            cornerY >= static_cast<long long>(screen.y) + screen.h) {
            continue;
        }
        WindowPlace place = kept;
        place.w = std::min(kept.w, screen.w);
        place.h = std::min(kept.h, screen.h);
        // The upper bound is never below screen.x because place.w ≤ screen.w. For a screen
        // spanning 0..1920, x = 1800 with w = 400 becomes 1520.
        place.x = std::clamp(kept.x, screen.x, screen.x + screen.w - place.w);
        place.y = std::clamp(kept.y, screen.y, screen.y + screen.h - place.h);
        return place;
    }
    // No screen holds the corner, as when a monitor was removed.
    return std::nullopt;
}

void rememberNetworkPort(Settings& settings, std::string_view name) {
    if (!name.starts_with(networkPortPrefix) || !isKeptText(name)) {
        return;
    }
    std::vector<std::string>& ports = settings.networkPorts;
    // Removing an existing copy before inserting keeps each name once: remembering b in [a, b, c]
    // gives [b, a, c].
    const auto found = std::find(ports.begin(), ports.end(), name);
    if (found != ports.end()) {
        ports.erase(found);
    }
    ports.insert(ports.begin(), std::string(name));
    // Only a ninth name can exceed the limit here, and it is the oldest.
    if (ports.size() > Settings::networkPortsKept) {
        ports.resize(Settings::networkPortsKept);
    }
}

} // namespace quarn::polling
