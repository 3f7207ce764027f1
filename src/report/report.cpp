#include "report/report.hpp"

#include <limits>

#include "report/html.hpp"
#include "report/report_time.hpp"
#include "report/sections.hpp"

namespace quarn::polling {

namespace sections {

const char* missingBecause(SessionState state) {
    switch (state) {
    case SessionState::Offline:
    case SessionState::Failed:
        return "not connected";
    case SessionState::Opening:
        return "the port is being opened";
    case SessionState::Identifying:
        return "the device is being identified";
    case SessionState::Reconnecting:
        return "the link is lost and being restored";
    case SessionState::OtherUnit:
        return "another unit answered after the link was restored";
    case SessionState::Connected:
        break;
    }
    return "not read yet";
}

std::string withheldOr(const ReportInputs& inputs, std::string_view text) {
    return inputs.redact ? std::string(withheldText) : std::string(text);
}

std::string baseName(std::string_view path) {
    const std::size_t slash = path.find_last_of("/\\");
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::int64_t sessionFromMs(const ReportInputs& inputs) {
    switch (inputs.unit.stage) {
    case UnitSession::Stage::None:
        return std::numeric_limits<std::int64_t>::min();
    case UnitSession::Stage::Starting:
        return floorDiv(inputs.pcMicros, 1000);
    case UnitSession::Stage::Running:
    case UnitSession::Stage::Ended:
        break;
    }
    return inputs.unit.fromMs;
}

} // namespace sections

std::string serviceReport(const SessionData& session, const ReportInputs& inputs) {
    using namespace sections;
    Html html;
    beginPage(html);
    writeHeader(html, inputs);
    writeIdentification(html, session, inputs);
    writeLiveValues(html, session, inputs);
    writeErrors(html, session, inputs);
    writeParameters(html, session, inputs);
    writeLineSection(html, session, inputs);
    writeTrends(html, session, inputs);
    writeEvents(html, inputs);
    endPage(html);
    return std::move(html.out);
}

WriteResult writeServiceReport(LineWriter write, const std::string& path, std::string_view report) {
    if (!report.empty() && report.back() == '\n') {
        report.remove_suffix(1);
    }
    return write(path, false, report);
}

} // namespace quarn::polling
