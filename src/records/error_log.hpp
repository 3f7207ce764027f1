#pragma once
// The error log of the Error tab as text: the names of the device's twenty error counters and
// the file the Error tab saves (identification, time stamp, the counters in four columns of
// five). Plain text builders without a clock: the time stamp comes as text, so that the window
// and a program without one write the same bytes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "protocol/device_answers.hpp"

namespace quarn::polling {

// One name per counter of the 0x40 answer.
inline constexpr std::size_t errorKindCount = protocol::errorCounterCount;
inline constexpr const char* errorKindNames[errorKindCount] = {
    "AC_Max",        "AC_Min",       "DC_Max",   "DC_Min",    "Freq_Max",
    "Freq_Min",      "OT1",          "OT2",      "OT3",       "OT4-UACDIFF",
    "OT5_CURENSENS", "COM-error",    "Grid-OFF", "Ext.P.Red", "Rds_off",
    "Over_Current",  "High_Pac_REL", "SDLATCH",  "AVERAGE",   "OVERHEAT",
};

// A device text for the first line of the error log: control characters (a CR or LF would break
// the line layout) become '_'; every other byte stays as it is.
std::string errorLogIdentification(std::string_view deviceText);

// The twenty counters in four columns of five, without a final line feed. 0xFFFF is written as
// "----".
std::string errorLogTable(const std::array<std::uint16_t, errorKindCount>& values);

// The error log without its final line feed: identification, `timeText` and the table.
std::string errorLogFileText(std::string_view text2, std::string_view text3,
                             std::string_view timeText,
                             const std::array<std::uint16_t, errorKindCount>& values);

} // namespace quarn::polling
