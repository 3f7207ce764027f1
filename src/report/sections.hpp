#pragma once
// The report's sections, each written from the session's data and the inputs, and what they share:
// why the device's data are missing, a text withheld when asked, the start of the session covered.
// report.cpp puts them in their order.

#include <cstdint>
#include <string>
#include <string_view>

#include "report/html.hpp"
#include "report/report.hpp"

namespace quarn::polling::sections {

// Why the device's data are missing in this state.
const char* missingBecause(SessionState state);
// `text`, or withheldText when the report withholds the free texts.
std::string withheldOr(const ReportInputs& inputs, std::string_view text);
// The file name of a path, without the folders (which name the user's own).
std::string baseName(std::string_view path);
// The wall clock (ms) from which the trends and the failed exchanges are the session's: its
// start, or the report's own moment while Connect has not passed yet; with no Connect since the
// program started, everything (there is nothing).
std::int64_t sessionFromMs(const ReportInputs& inputs);

// sections_device.cpp: the PC time, version and session; the identification; the error counters
// and the error log.
void writeHeader(Html& html, const ReportInputs& inputs);
void writeIdentification(Html& html, const SessionData& session, const ReportInputs& inputs);
void writeErrors(Html& html, const SessionData& session, const ReportInputs& inputs);
// sections_live.cpp: the read-outs and lamps as the Values and Statices tabs show them.
void writeLiveValues(Html& html, const SessionData& session, const ReportInputs& inputs);
// sections_parameters.cpp: the device tab's parameters, compared with the last parameter set.
void writeParameters(Html& html, const SessionData& session, const ReportInputs& inputs);
// sections_line.cpp: the line's counters and its last failed exchanges.
void writeLineSection(Html& html, const SessionData& session, const ReportInputs& inputs);
// sections_history.cpp: each quantity's trend picture, and the events.
void writeTrends(Html& html, const SessionData& session, const ReportInputs& inputs);
void writeEvents(Html& html, const ReportInputs& inputs);

} // namespace quarn::polling::sections
