#pragma once
// The command line of ondrix-cli: its commands, their options and their help, as one table, and
// the parser that turns the arguments into Options or a usage failure. No platform, no device.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quarn::cli {

// The exit codes of ondrix-cli.
enum ExitCode : int {
    ExitDone = 0,         // the command did what it was asked
    ExitDeviceFailed = 1, // the device or the link failed: no answer, port missing, link lost
    ExitBadUsage = 2,     // bad usage or a bad file (the message names the file and line)
    ExitApplyStopped = 3, // an apply stopped part-way (how far is said on stderr)
};

enum class Command : std::uint8_t { Identify, Read, Log, SaveSet, ApplySet, Report, count };

// The options a command takes, as bits.
enum OptionBit : std::uint16_t {
    PortOption = 1 << 0,
    AddressOption = 1 << 1,
    CsvOption = 1 << 2,
    IntervalOption = 1 << 3,
    ForOption = 1 << 4,
    FileOption = 1 << 5,
    YesOption = 1 << 6,
    HtmlOption = 1 << 7,
    DailyOption = 1 << 8,
    RedactOption = 1 << 9,
    AppendOption = 1 << 10,
    ReplaceOption = 1 << 11,
    PcTimeOption = 1 << 12,
    HeaderOption = 1 << 13,
};

// The option's name ("--csv"); "" for no single option.
const char* optionName(OptionBit bit);

struct CommandRow {
    Command command;
    const char* name;
    std::uint16_t takes;  // OptionBit: the options it accepts
    std::uint16_t needs;  // OptionBit: the options it cannot do without
    bool takesQuantities; // free arguments: quantity names
    const char* usage;    // the synopsis line
    const char* help;     // what it does, for --help
};

// One row per command, in the order the usage lists them.
extern const CommandRow commandRows[static_cast<std::size_t>(Command::count)];
const CommandRow& rowOf(Command command);

// The logging interval as the window starts with it, and the longest taken, in seconds.
inline constexpr std::int64_t defaultLogIntervalSeconds = 3;
inline constexpr std::int64_t longestLogIntervalSeconds = 86400;

struct Options {
    Command command = Command::Identify;
    bool help = false; // --help: print the command's help and do nothing else
    std::string port;
    // The first address; with `searchAddress` the search goes on from it as the window's
    // "auto" does (the default: from 0).
    std::uint8_t address = 0;
    bool searchAddress = true;
    std::vector<std::string> quantities;
    std::string csv;
    std::int64_t intervalMicros = defaultLogIntervalSeconds * 1'000'000;
    std::optional<std::int64_t> forMicros; // none: until stopped
    std::string file;
    bool yes = false;
    bool daily = false;   // --daily: a CSV file per local date
    bool redact = false;  // --redact: text 2 and free texts withheld in the report
    bool append = false;  // --append: the log goes on below an existing file's same header
    bool replace = false; // --replace: an existing log and its events file are replaced
    bool pcTime = false;  // --pc-time: the log's first column is the PC's local time
    bool header = false;  // --header: read prints "Quantity;Value;Unit" first
    std::string html;
};

struct ParseResult {
    std::optional<Options> options; // none: `error` says why (or the general help was asked)
    std::string error;              // one line, without "ondrix-cli: "
    bool generalHelp = false;       // no command, or --help before one: print usage()
};

// The arguments after the program's name.
ParseResult parseArguments(std::span<const std::string_view> arguments);

// A duration: a whole number with an optional unit s, m, h or d ("90", "15m", "2h"); in µs.
std::optional<std::int64_t> parseDuration(std::string_view text);

// The general usage text and one command's help text.
std::string usage();
std::string commandHelp(Command command);

} // namespace quarn::cli
