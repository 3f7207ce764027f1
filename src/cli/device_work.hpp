#pragma once
// The commands of ondrix-cli over one polling::Session: the same session, device models, CSV
// logger and parameter set work the window drives, run pass by pass without a window. The
// ports come from an opener and the time from a Clock, so that tests run it on the simulated
// inverter and a virtual clock; main.cpp runs it on the program's port and the system's clocks.
//
// The clock gives: now() (monotonic µs), wall() (µs since the epoch), between(session, busy,
// untilDue) after every pass (the system's clock waits there when nothing moved, until the next
// pass is due in `untilDue` µs), stop() (SIGINT or SIGTERM arrived) and showsProgress() (stderr
// is a terminal).

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/options.hpp"
#include "inverter/quantities.hpp"
#include "platform/files.hpp"
#include "platform/local_time.hpp"
#include "platform/tcp_port.hpp"
#include "platform/uart.hpp"
#include "polling/device_editors.hpp"
#include "polling/live_values.hpp"
#include "protocol/due.hpp"
#include "records/csv_logger.hpp"
#include "records/parameter_set.hpp"
#include "records/set_apply.hpp"
#include "report/report.hpp"
#include "session/session.hpp"

namespace quarn::cli {

// The window's file writer: a line whole or not at all (windows/files.hpp).
inline polling::WriteResult writeFileLine(const std::string& path, bool append,
                                          std::string_view text) {
    return {platform::writeLine(path, append, text)};
}

// The first line of the file at `path`, without its line end (at most 4096 bytes of it): the
// header a log appended to must match. False when there is no such file or it holds nothing.
inline bool readFirstLine(const std::string& path, std::string& line) {
    std::FILE* file = platform::openForReading(path);
    if (file == nullptr) {
        return false;
    }
    line.clear();
    for (int c = std::fgetc(file); c != EOF && c != '\n' && line.size() < 4096;
         c = std::fgetc(file)) {
        line += static_cast<char>(c);
    }
    const bool any = std::ftell(file) > 0;
    std::fclose(file);
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return any;
}

// The refresh interval the window starts with (its slider at 3 s): the periods of the cache
// entries follow it as in the window.
inline constexpr std::int64_t windowRefreshMicros = 3'000'000;

// A read-out `read` can name: its caption (the quantities table's) and the read-out of the
// read-out table that shows it (the AC voltage: the phase the read-out shows).
struct ReadableQuantity {
    const char* caption;
    const polling::Readout* readout;
};

// The line --header puts before read's lines: the names of their fields.
inline constexpr std::string_view readHeader = "Quantity;Value;Unit";

// A read-out's text without the spaces that align it in the window.
inline std::string_view trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Every read-out of the window that shows a number, in the quantities table's order.
inline std::vector<ReadableQuantity> numericReadouts() {
    std::vector<ReadableQuantity> out;
    for (const polling::Quantity& q : polling::quantity::rows) {
        const polling::Readout* readout = polling::textReadoutOf(q.entry);
        if (readout == nullptr || !polling::isNumeric(q.rule) || readout->entry != q.entry) {
            continue; // the AC voltage's phases B and C: their read-out is phase A's
        }
        out.push_back({q.caption, readout});
    }
    return out;
}

// The read-out named `name` (its caption in any case), or none.
inline std::optional<ReadableQuantity> readoutNamed(std::string_view name) {
    for (const ReadableQuantity& r : numericReadouts()) {
        const std::string_view caption = r.caption;
        if (caption.size() == name.size() &&
            std::equal(caption.begin(), caption.end(), name.begin(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) ==
                       std::tolower(static_cast<unsigned char>(b));
            })) {
            return r;
        }
    }
    return std::nullopt;
}

// The time as the commands take it (see the top).
class Clock {
public:
    virtual ~Clock() = default;
    virtual std::int64_t now() const = 0;
    virtual std::int64_t wall() const = 0;
    virtual bool stop() const = 0;
    virtual bool showsProgress() const = 0;
    virtual void between(const polling::Session& session, bool busy, std::int64_t untilDue) = 0;
};

class DeviceWork {
public:
    polling::Session session;

    DeviceWork(std::unique_ptr<platform::PortOpener> ports, const Options& options_, Clock& clock_,
               std::ostream& out_, std::ostream& err_)
        : session(std::move(ports), writeFileLine), options(options_), clock(clock_), out(out_),
          err(err_) {}

    int run();

private:
    // Why a run of passes ended.
    enum class Ended : std::uint8_t { Done, PortFailed, Silent, TimedOut, Stopped, NoDevice };

    const Options& options;
    Clock& clock;
    std::ostream& out;
    std::ostream& err;
    // The Apply's work, stepped after each pass as the window's view is.
    std::function<void(const polling::Pass&)> afterPass;
    int addressMoves = 0;

    // How long identification and the first values may take at most, µs. A device answers many
    // times a second; a fixed address that stays silent fails sooner (silenceShownAfter).
    static constexpr std::int64_t identifyLimit = 120'000'000;
    static constexpr std::int64_t valuesLimit = 30'000'000;
    // The search tries every address once, then gives up.
    static constexpr int addressCount = 256;
    static constexpr std::int64_t progressEvery = 60'000'000;
    static constexpr std::int64_t noLimit = protocol::neverDue;

    int fail(int code, const std::string& line);

    std::string where() const;

    // Passes until `done` holds, the port fails, the line stays silent (`silenceFails`), the
    // search has tried every address, `limit` µs have passed or a stop was asked.
    Ended runUntil(const std::function<bool()>& done, std::int64_t limit, bool silenceFails);

    // The line for a run that ended without its goal, with exit code 1.
    int linkFailure(Ended ended, const std::string& waitingFor);

    bool identified() const { return session.state() == polling::SessionState::Connected; }
    bool holds(polling::CacheIndex entry) const;

    // Opens the port and identifies the device: 0, or the exit code with its line written.
    int connectAndIdentify();

    // Passes until `done` once the device is identified; 0 or the exit code.
    int waitFor(const std::function<bool()>& done, const std::string& waitingFor);

    polling::DeviceIdentity identity() const;

    std::string localTime(const char* format) const;

    int identify();

    const polling::ReadoutText& textOf(const ReadableQuantity& q) const;
    bool shown(const ReadableQuantity& q) const;

    int read();

    // The files the log writes at its start, the log (today's day file with --daily) and its
    // events file, before anything is opened: one that holds anything is refused unless
    // --append or --replace says what to do with it; appended to, it must begin with the
    // header this log writes. 0, or the exit code with its line written.
    int checkExistingFiles();

    // Every column of the log shows a value (a text, "n/a" included): the first line is whole.
    bool everyColumnShown() const;

    int log();

    const char* linkStateText() const;

    // The editors of the tab in use; null while none is.
    polling::DeviceParameters* tabParameters();

    int waitForTab();

    // The service report once the live values and the tab's parameters are read, as the
    // window's Service report makes it at that moment.
    int report();

    int saveSet();

    int applySet();
};

// The whole command line after the program's name: the general help, a usage failure, a
// command's help, or the command run. The exit code; what it prints goes to `out` and `err`.
// The ports the command opens come from `ports`.
int runCommandLine(std::span<const std::string_view> arguments,
                   std::unique_ptr<platform::PortOpener> ports, Clock& clock, std::ostream& out,
                   std::ostream& err);

} // namespace quarn::cli
