#pragma once
// The parameter set's work on a connected device, without a window: the set a save writes (and
// the backup before an Apply), and the Apply itself, which writes the chosen rows one after the
// other through their editors, keeps the record beside the file and says how it ended. The
// parameter set window and the command line drive the same objects.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "polling/device_editors.hpp"
#include "polling/live_values.hpp"
#include "polling/register_cache.hpp"
#include "polling/write_result.hpp"
#include "records/csv_logger.hpp"
#include "records/parameter_set.hpp"

namespace quarn::polling {

// What a parameter set notes of the device beyond its editors.
struct DeviceIdentity {
    std::array<std::string, 3> texts;
    std::optional<std::string> softwareVersion;
};

// The identity as the device gave it: its three identification texts and, while the cache holds
// it, the software version as its read-out shows it.
DeviceIdentity identityOf(const std::array<const char*, 3>& texts, const RegisterCache& cache,
                          const LiveValues& values);

// The set of the editors at `chosen` (indices into editors.editors, in this order), each with
// the value it holds from the device, or absent while it holds none; dated `date`.
ParameterSet setOfEditors(const DeviceEditors& editors, const DeviceIdentity& identity,
                          std::string date, std::span<const std::size_t> chosen);
// The set of every editor of the tab, as a save writes it.
ParameterSet setOfEditors(const DeviceEditors& editors, const DeviceIdentity& identity,
                          std::string date);

// The text of a set file as it is handed to a line writer (which adds the last line feed).
std::string setFileLines(const ParameterSet& set);

// An Apply under way: the plan over the chosen comparison rows, the old value of the row being
// written, and the record (polling::recordPathFor the set's path) with its count of lines
// written and lost.
class SetApply {
public:
    ApplyPlan plan;
    std::string oldText; // the device value of the row being written, before the write
    std::size_t recordLinesWritten = 0;
    std::size_t recordLinesLost = 0;
    WriteResult recordFailure;

    // The record's lines go through `write`, dated by `recordTime` (a local time text).
    LineWriter write = nullptr;
    std::function<std::string()> recordTime;
    // Told of the first record line of an Apply that could not be written; none: nobody.
    std::function<void(const std::string& path, WriteResult)> firstRecordLost;

    // Starts writing `chosen` (indices into the comparison, in file order).
    void start(std::vector<std::size_t> chosen);
    // One pass at `now` (monotonic µs): moves the plan with the editor of its current row and
    // writes that row when due. `editors` null or not `connected`: the link is lost and the
    // plan stops. `setPath` names the set's file (its record lies beside it).
    void step(const DeviceEditors* editors, bool connected, const std::vector<ComparedRow>& rows,
              const ParameterSet& set, const std::string& setPath, std::int64_t now);

    // "Record: <path>", or that none (or only part of one) was kept and why.
    std::string recordOutcome(const std::string& setPath) const;
    // How a finished Apply ended (Done or Stopped), with the record's outcome: the sentence the
    // window shows and the command line prints.
    std::string outcome(const std::vector<ComparedRow>& rows, const ParameterSet& set,
                        const std::string& setPath) const;

private:
    void recordRow(const ComparedRow& row, const ParameterSet& set, const std::string& setPath,
                   const std::string& result);
};

} // namespace quarn::polling
