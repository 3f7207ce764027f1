#pragma once
// The two files the program writes: the CSV log of the Values tab and the error log of the
// Error tab. Plain text builders and the line writer, so that the panels stay thin.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/local_time.hpp"
#include "polling/write_result.hpp"
#include "records/csv_logger.hpp"
#include "records/error_log.hpp"

namespace quarn::gui {

// Appends `text` and one line feed to the file at the UTF-8 `path`, whole or not at all
// (windows/files.hpp); written, or the error the system gave for the first step that failed.
polling::WriteResult writeLine(const std::string& path, bool append, std::string_view text);

// Local time of the PC, and the time stamp of offered file names (windows/local_time.hpp).
using platform::fileNameTimeFormat;
using platform::localTimeText;
inline constexpr const char* errorLogTimeFormat = "%Y-%m-%d_%H:%M:%S"; // 2024-05-01_13:05:09

// A device text made safe to stand in a file name: path separators, control characters and the
// characters Windows forbids in names (< > : " | ? *) become '_', so a device cannot steer
// where a file goes. The result is UTF-8 showing the characters the window shows: bytes above
// 0x7F that are not UTF-8 are taken as Latin-1, as FLTK draws them (ä stays ä, not a byte the
// save dialog refuses as an invalid name).
std::string fileNamePart(std::string_view deviceText);
// A device text for the first line of the error log (polling/error_log.hpp).
using polling::errorLogIdentification;

// "<text 2>-<text 3>-<time stamp>.csv"
std::string csvPresetName(std::string_view text2, std::string_view text3, std::int64_t micros);
// "Error-<text 2>-<text 3>-<time stamp>.txt"
std::string errorLogPresetName(std::string_view text2, std::string_view text3, std::int64_t micros);

// The CSV log's header and data lines, from the quantities table (polling/csv_logger.hpp).
inline constexpr const char* csvHeader = polling::quantity::csvHeaderText.chars.data();
using polling::csvDataLine;
using polling::LoggedField;

// The error counters' names and the error log's text (polling/error_log.hpp).
using polling::errorKindCount;
using polling::errorKindNames;

// The error log without its final line feed: identification, time stamp and the twenty counters
// in four columns of five. 0xFFFF is written as "----".
std::string errorLogText(std::string_view text2, std::string_view text3, std::int64_t micros,
                         const std::array<std::uint16_t, errorKindCount>& values);

} // namespace quarn::gui
