#pragma once
// The service report: one self-contained HTML file of everything the program knows about the
// device and the line at one moment, for a technician to send to support. Its style sheet is in
// the file, its pictures are PNG data URIs, and it asks nothing of any server when opened.
//
// In this order: the PC time and program version; identification; the live values and lamps as
// the read-outs show them; the error counters and the error log as its file has it; every
// parameter of the device tab, marked where it differs from the last parameter set opened or
// applied; the line's counters since Connect and its last failed exchanges; a picture of each
// quantity's trend; the events. What is missing (not connected, still being read) is said,
// never made up. Every text from the device is written literally, HTML-escaped.
//
// It covers one unit's session (session/unit_session.hpp): the trends, the events and the failed
// exchanges are those since its Connect, never an earlier unit's. While not connected it holds
// the last session, named as such with its unit and its times.
//
// Built from the session's data and inputs passed in (times included), so that the same inputs
// give the same bytes, whoever asks: the window's "Service report…" and the command line.

#include <array>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/event_log.hpp"
#include "records/parameter_set.hpp"
#include "report/html.hpp"
#include "report/report_time.hpp"
#include "session/session.hpp"

namespace quarn::polling {

// What the report shows instead of a withheld text.
inline constexpr const char* withheldText = "(withheld)";
// The most failed exchanges the report lists, the newest ones.
inline constexpr std::size_t reportedFailures = 50;

struct ReportInputs {
    std::int64_t pcMicros = 0;       // wall clock of the report, µs since the epoch
    LocalTimeOf localTime = nullptr; // none: times are written in UTC
    std::string programVersion = polling::programVersion;
    SessionState state = SessionState::Offline;
    std::string portError; // the port's error name while the state is Failed
    std::string portName;
    std::optional<std::uint8_t> address; // the device address in use, while there is one
    std::array<std::string, 3> texts;    // identification texts as read ("" while not)
    // The parameter set last opened or applied, and its file's name; none: no comparison.
    const ParameterSet* lastSet = nullptr;
    std::string lastSetName;
    // The unit's session the report covers: its start cuts the trends and the failed exchanges.
    UnitSession unit;
    std::vector<std::string> events; // the lines of the events file, oldest first (the session's)
    // Identification text 2 and every free text (file names, the device texts inside the error
    // log and the events, the answer bytes of text 2) are written as withheldText.
    bool redact = false;
};

// The inputs that come from the session itself at `wallMicros`: its state, the port's name and
// error name (`portError`, shown while the state is Failed), the address in use, the texts as
// the session holds them, the unit's session and its events. The window and ondrix-cli both
// start from these.
inline ReportInputs sessionReportInputs(const Session& session, std::string_view portName,
                                        std::string_view portError, std::int64_t wallMicros,
                                        LocalTimeOf localTime) {
    ReportInputs in;
    in.pcMicros = wallMicros;
    in.localTime = localTime;
    in.state = session.state();
    in.portError = portError;
    in.portName = portName;
    if (session.linkActive()) {
        in.address = session.scheduler.address;
    }
    for (std::size_t i = 0; i < in.texts.size(); ++i) {
        in.texts[i] = session.text(i);
    }
    in.unit = session.unitSession;
    in.events = eventLines(session.recentEvents, localTime, session.unitSession.firstEvent);
    return in;
}

// The whole report.
std::string serviceReport(const SessionData& session, const ReportInputs& inputs);
// Writes `report` into the file at `path` through `write` (which adds the last line feed).
WriteResult writeServiceReport(LineWriter write, const std::string& path, std::string_view report);

} // namespace quarn::polling
