#include "csv_logger.hpp"

#include <array>

namespace quarn::polling {

void appendCsvDataLine(std::string& line, const LoggedField* fields, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        line.append(fields[i].text).append(";").append(fields[i].unit).append(";");
    }
}

std::string csvDataLine(const LoggedField* fields, std::size_t count) {
    std::string line;
    appendCsvDataLine(line, fields, count);
    return line;
}

CsvStart CsvLogger::start(const std::string& path, std::int64_t intervalMicros) {
    file = path;
    if (write == nullptr) {
        failure = WriteResult{unknownWriteError};
        return CsvStart::HeaderNotWritten;
    }
    failure = write(file, false, csvLogHeader);
    if (!failure.ok()) {
        return CsvStart::HeaderNotWritten;
    }
    // Room for the longest line: every field as long as a read-out text, so no pass allocates.
    line.reserve(csvColumnCount * (2 * ReadoutText::capacity + 2));
    interval = intervalMicros;
    lastLineMicros = 1; // the first line is due at once
    notWritten = 0;
    return CsvStart::Started;
}

void CsvLogger::stop() {
    lastLineMicros = 0;
    interval = protocol::neverDue;
    notWritten = 0;
}

std::int64_t CsvLogger::nextDue() const {
    return logging() && interval != protocol::neverDue
               ? protocol::momentAfter(protocol::addSaturating(lastLineMicros, interval))
               : protocol::neverDue;
}

void CsvLogger::pass(std::int64_t nowMicros, const LiveValues& values) {
    if (!logging() || interval == protocol::neverDue || nowMicros - lastLineMicros <= interval) {
        return;
    }
    std::array<LoggedField, csvColumnCount> fields{};
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const ReadoutText& shown = values.columnText(static_cast<CsvColumn>(i));
        // A read-out that shows nothing gives two empty fields, whatever its unit.
        const char* unit = shown.isBlank() || shown.unit == nullptr ? "" : shown.unit;
        fields[i] = {shown.view(), unit};
    }
    line.clear();
    appendCsvDataLine(line, fields.data(), fields.size());
    if (const WriteResult written = write(file, true, line); written.ok()) {
        notWritten = 0;
    } else {
        ++notWritten;
        failure = written;
    }
    lastLineMicros = nowMicros;
}

} // namespace quarn::polling
