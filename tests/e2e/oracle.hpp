#pragma once
// What the program should show or write for what the simulator sent: the texts of read-outs,
// the lines of the CSV log and the error log. Written from the program's documented formats,
// independently of the program's own code.

#include <cstdint>
#include <string>
#include <vector>

#include "harness.hpp"

namespace quarn::e2e {

// raw × 10^exponent in plain decimal notation, as many decimals as −exponent.
std::string decimalText(std::int64_t raw, int exponent);
std::string temperatureText(std::uint16_t word);
std::string uptimeText(std::uint32_t seconds);
std::string stateNumberText(std::uint16_t state);
std::string tenthsText(std::uint16_t word);      // PMAX: 1234 gives 123.4
std::string thousandthsText(std::uint16_t word); // cos phi: 950 gives 0.950
std::string reductionText(std::uint16_t word);   // three characters: "100", " 50", "  5"

// The register words of every clean answer to a read of one of `indices`, in the order they
// were sent.
std::vector<std::vector<std::uint16_t>> answersFor(const std::vector<Exchange>& exchanges,
                                                   std::initializer_list<int> indices);

// Scale factors of the logged values, as the device holds them.
struct Scales {
    int acPower;
    int dcVoltage;
    int acVoltage;
    int energy;
};

inline constexpr const char* csvHeader =
    "Time;;AC Power;;DC Voltage;;Op.State;;Temp;;AC Voltage;;Energy;;";

// Checks a CSV log against the answers the simulator sent: the header, fourteen fields per
// line, each value one the device sent for its register (in the order sent, across the lines)
// with its unit, or both fields empty. Returns the problems found, one per entry. `blankLines`
// counts lines whose fields are all empty; `filledLines` those whose fields all hold values.
struct CsvCheck {
    std::vector<std::string> problems;
    int dataLines = 0;
    int blankLines = 0;
    int filledLines = 0;
};
CsvCheck checkCsv(const std::string& text, const std::vector<Exchange>& exchanges,
                  const Scales& scales);

// The error record the program got last: the twenty words of the last clean 0x40 answer.
std::vector<std::uint16_t> lastErrorRecord(const std::vector<Exchange>& exchanges);
extern const char* const errorKindNames[20];
// The five table lines of the error log file for `record`.
std::vector<std::string> errorTableLines(const std::vector<std::uint16_t>& record);
// Local time of `seconds` since the epoch, as the error log and file names write it.
std::string localStamp(std::int64_t seconds, const char* format);

} // namespace quarn::e2e
