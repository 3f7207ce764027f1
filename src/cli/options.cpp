/*
 * Parses ondrix-cli's command line into Options and builds its help texts from two tables:
 * optionRows, one row per option with its bit and help lines, and commandRows, one row per command
 * with the option bits it takes and needs. parseArguments finds the command by its first argument,
 * then reads the rest left to right against that command's masks, returning at the first error
 * with a one-line message. usage and commandHelp build their texts from the same rows, so an
 * option or command added to a table shows in parsing and help alike.
 */
#include "options.hpp"

#include <charconv>
#include <utility>

#include "help_words.hpp"

namespace quarn::cli {

namespace {

// Every row of commandRows includes these two bits, which is why commandHelp always prints
// portHelp.
constexpr std::uint16_t deviceOptions = PortOption | AddressOption;

// The bit is what the takes and needs masks of commandRows and the given mask in parseArguments
// test.
struct OptionRow {
    OptionBit bit;
    const char* name;
    bool takesValue;
    const char* help; // its lines in a command's help; null: told with the port (portHelp)
};
// The row order is the order of the option lines in a command's help and of the missing-option
// check, so a log without --port and --csv reports --port first.
constexpr OptionRow optionRows[] = {
    {PortOption, "--port", true, nullptr},
    {AddressOption, "--address", true, nullptr},
    {HeaderOption, "--header", false,
     "  --header        a first line \"Quantity;Value;Unit\" naming the fields\n"},
    {CsvOption, "--csv", true,
     "  --csv FILE      the log's file; one that exists already is refused (nothing is\n"
     "                  touched) unless --append or --replace is given\n"},
    {IntervalOption, "--interval", true,
     "  --interval S    seconds between lines, 1 to 86400 (default 3)\n"},
    {ForOption, "--for", true,
     "  --for DURATION  how long to log: 90, 90s, 15m, 2h or 1d (default: until stopped)\n"},
    {DailyOption, "--daily", false,
     "  --daily         a file per local date, FILE's name with -YYYY-MM-DD\n"},
    {AppendOption, "--append", false,
     "  --append        add the lines below an existing log with the same header, and the\n"
     "                  events to its events file; a file with another header is refused\n"},
    {ReplaceOption, "--replace", false,
     "  --replace       replace an existing log and its events file\n"},
    {PcTimeOption, "--pc-time", false,
     "  --pc-time       a first column \"PC Time\": the PC's local time of each line, ISO 8601\n"
     "                  with its offset (2026-12-14T03:15:07+01:00); its header differs\n"},
    {FileOption, "--file", true, "  --file FILE.par the parameter set file\n"},
    {YesOption, "--yes", false,
     "  --yes           apply the differing rows (without it nothing is written)\n"},
    {HtmlOption, "--html", true, "  --html FILE     the report's file\n"},
    {RedactOption, "--redact", false,
     "  --redact        text 2 and free texts written as \"(withheld)\"\n"},
};

// {port} and {stop} are the platform's words (help_words.hpp).
constexpr const char* portHelp =
    "  --port PORT     {port}\n"
    "  --address N     the device address, 1 to 247, or auto: search from 0 as the window's\n"
    "                  \"auto\" does (the default)\n";

// An exact, case-sensitive match on the whole argument: "--port=COM3" or "--Port" finds no row and
// is reported as an unknown option.
const OptionRow* optionNamed(std::string_view name) {
    for (const OptionRow& row : optionRows) {
        if (name == row.name) {
            return &row;
        }
    }
    return nullptr;
}

// The help text with the platform's words in place of its placeholders.
std::string withPlatformWords(std::string text) {
    // On POSIX, "{stop}" in the log's help becomes "Ctrl+C, SIGTERM"; portWords brings its own
    // line breaks and indentation.
    const std::pair<std::string_view, std::string_view> words[] = {
        {"{port}", portWords},
        {"{stop}", stopWords},
    };
    for (const auto& [placeholder, word] : words) {
        // Each placeholder is replaced at every occurrence; the search resumes after the inserted
        // word, so text inside a word is never searched again.
        for (std::size_t at = text.find(placeholder); at != std::string::npos;
             at = text.find(placeholder, at + word.size())) {
            text.replace(at, placeholder.size(), word);
        }
    }
    return text;
}

// A base-10 whole number filling the whole text: "90" gives 90, while "90s", " 90", "+90" and ""
// give none (from_chars takes no sign or spaces); "-5" gives -5, left to the callers' range
// checks; a number beyond int64 gives none.
std::optional<std::int64_t> parseWhole(std::string_view text) {
    std::int64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end) {
        return std::nullopt;
    }
    return value;
}

} // namespace

// The name of the row holding this bit, or "" when no row does.
const char* optionName(OptionBit bit) {
    for (const OptionRow& row : optionRows) {
        if (row.bit == bit) {
            return row.name;
        }
    }
    return "";
}

// rowOf uses the Command's value as the index, so the rows must stay in the enum's order. The
// {stop} in the log's help is filled only through commandHelp; usage prints just the usage lines,
// which hold no placeholder.
const CommandRow commandRows[static_cast<std::size_t>(Command::count)] = {
    {Command::Identify, "identify", deviceOptions, PortOption, false,
     "ondrix-cli identify  --port PORT [--address N]",
     "Prints the device's three identification texts, its device type and its software version,\n"
     "one \"name: value\" line each.\n"},
    {Command::Read, "read", deviceOptions | HeaderOption, PortOption, true,
     "ondrix-cli read      --port PORT [--address N] [--header] [QUANTITY...]",
     "Prints \"name;value;unit\" for each quantity named (all numeric read-outs when none is),\n"
     "the value as the window's read-out shows it. A name is a read-out's caption (\"AC Power\",\n"
     "\"Temp\"), in any case.\n"},
    {Command::Log, "log",
     deviceOptions | CsvOption | IntervalOption | ForOption | DailyOption | AppendOption |
         ReplaceOption | PcTimeOption,
     PortOption | CsvOption, false,
     "ondrix-cli log       --port PORT [--address N] --csv FILE [--interval S] [--for DURATION] "
     "[--daily] [--append | --replace] [--pc-time]",
     "Writes the CSV log of the live values into FILE as the window's logging does, a line every\n"
     "S seconds (default 3), until DURATION (90, 90s, 15m, 2h, 1d) has passed or the program is\n"
     "interrupted ({stop}); the last line is always whole. While stderr is a terminal,\n"
     "the lines written and the link's state are shown there once a minute. Beside FILE,\n"
     "FILE's name with .events.csv records when the link was lost, restored or another unit\n"
     "found; a lost link is restored by itself as in the window. With --daily the log goes\n"
     "into a file per local date, FILE's name with -YYYY-MM-DD, each with its header.\n"
     "Nothing is written before the device is identified, and the first line waits until every\n"
     "logged read-out shows a value. Exit code 1 when the run ended with the link lost or\n"
     "another unit on the port, or when a line of the log or its events file was lost.\n"},
    {Command::SaveSet, "save-set", deviceOptions | FileOption, PortOption | FileOption, false,
     "ondrix-cli save-set  --port PORT [--address N] --file FILE.par",
     "Reads every parameter of the device's tab and saves them as a parameter set, as the\n"
     "parameter set window's Save does.\n"},
    {Command::ApplySet, "apply-set", deviceOptions | FileOption | YesOption,
     PortOption | FileOption, false,
     "ondrix-cli apply-set --port PORT [--address N] --file FILE.par [--yes]",
     "Compares the parameter set in FILE.par with the device and prints the differing rows as\n"
     "\"caption;file value;device value;unit\". With --yes every differing row is applied, in\n"
     "file order, each read back equal before the next, after a backup of the device's values\n"
     "beside the file (FILE.backup-<time>.par); FILE.record.txt records every row.\n"},
    {Command::Report, "report", deviceOptions | HtmlOption | RedactOption, PortOption | HtmlOption,
     false, "ondrix-cli report    --port PORT [--address N] --html FILE.html [--redact]",
     "Connects, reads the live values and the device tab's parameters, and writes the service\n"
     "report as one self-contained HTML file, as the window's Service report does. With\n"
     "--redact identification text 2 and free texts are written as \"(withheld)\".\n"},
};

const CommandRow& rowOf(Command command) {
    return commandRows[static_cast<std::size_t>(command)];
}

// A positive whole count with an optional unit suffix s, m, h or d (none means seconds), in µs;
// the suffix is lower-case only, so "15M" fails, and a bare suffix "m" leaves an empty count that
// fails.
std::optional<std::int64_t> parseDuration(std::string_view text) {
    std::int64_t unit = 1;
    if (!text.empty()) {
        switch (text.back()) {
        case 's':
            text.remove_suffix(1);
            break;
        case 'm':
            unit = 60;
            text.remove_suffix(1);
            break;
        case 'h':
            unit = 3600;
            text.remove_suffix(1);
            break;
        case 'd':
            unit = 86400;
            text.remove_suffix(1);
            break;
        default:
            break;
        }
    }
    const std::optional<std::int64_t> count = parseWhole(text);
    // Up to a year: long enough for any watch, far from overflowing in µs.
    if (!count || *count <= 0 || *count > 366 * 86400 / unit) {
        return std::nullopt;
    }
    // "15m": 15 × 60 × 1,000,000 = 900,000,000 µs; "90" stays in seconds: 90,000,000 µs.
    return *count * unit * 1'000'000;
}

// The result holds one of three outcomes: generalHelp set, an error line, or the options; the
// first error found returns at once.
ParseResult parseArguments(std::span<const std::string_view> arguments) {
    ParseResult result;
    if (arguments.empty() || arguments[0] == "--help" || arguments[0] == "-h") {
        result.generalHelp = true;
        return result;
    }
    Options options;
    const CommandRow* command = nullptr;
    // Command names are matched exactly; the names are distinct, so at most one row matches.
    for (const CommandRow& row : commandRows) {
        if (arguments[0] == row.name) {
            command = &row;
        }
    }
    if (command == nullptr) {
        result.error = "unknown command \"" + std::string(arguments[0]) + "\" (ondrix-cli --help)";
        return result;
    }
    options.command = command->command;
    const std::string name = command->name;
    std::uint16_t given = 0;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        // Help after the command returns the options read so far and skips the checks below: "log
        // --help" without --port still shows the log's help; an error in an argument before it has
        // already returned.
        if (argument == "--help" || argument == "-h") {
            options.help = true;
            result.options = options;
            return result;
        }
        // Every argument beginning with "-" is taken as an option, so a quantity name cannot begin
        // with one.
        if (argument.starts_with("-")) {
            const OptionRow* option = optionNamed(argument);
            // An option of another command is reported as unknown here, for example --yes given to
            // read.
            if (option == nullptr || (command->takes & option->bit) == 0) {
                result.error = name + ": unknown option " + std::string(argument) +
                               " (ondrix-cli " + name + " --help)";
                return result;
            }
            // Repeating an option is refused rather than the last value winning.
            if ((given & option->bit) != 0) {
                result.error = name + ": " + std::string(argument) + " given twice";
                return result;
            }
            given = static_cast<std::uint16_t>(given | option->bit);
            if (!option->takesValue) {
                // Each flag sets only its own field; the others keep their value.
                options.yes = options.yes || option->bit == YesOption;
                options.daily = options.daily || option->bit == DailyOption;
                options.redact = options.redact || option->bit == RedactOption;
                options.append = options.append || option->bit == AppendOption;
                options.replace = options.replace || option->bit == ReplaceOption;
                options.pcTime = options.pcTime || option->bit == PcTimeOption;
                options.header = options.header || option->bit == HeaderOption;
                continue;
            }
            if (i + 1 >= arguments.size()) {
                result.error = name + ": " + std::string(argument) + " needs a value";
                return result;
            }
            // The value is the next argument as it stands, even one beginning with "-": "--csv
            // --daily" names a file called "--daily" and consumes it.
            const std::string value(arguments[++i]);
            switch (option->bit) {
            case PortOption:
                options.port = value;
                break;
            case AddressOption:
                // auto selects the search, starting from address 0; fixed addresses are 1 to 247,
                // so 0 and 248 are refused.
                if (value == "auto") {
                    options.searchAddress = true;
                    options.address = 0;
                } else if (const auto n = parseWhole(value); n && *n >= 1 && *n <= 247) {
                    options.searchAddress = false;
                    options.address = static_cast<std::uint8_t>(*n);
                } else {
                    result.error = name +
                                   ": --address takes a number from 1 to 247 or auto, not \"" +
                                   value + "\"";
                    return result;
                }
                break;
            case CsvOption:
                options.csv = value;
                break;
            case IntervalOption:
                if (const auto n = parseWhole(value);
                    n && *n >= 1 && *n <= longestLogIntervalSeconds) {
                    // Seconds to µs: 3 gives 3,000,000; the upper bound comes from
                    // longestLogIntervalSeconds.
                    options.intervalMicros = *n * 1'000'000;
                } else {
                    result.error = name + ": --interval takes whole seconds from 1 to " +
                                   std::to_string(longestLogIntervalSeconds) + ", not \"" + value +
                                   "\"";
                    return result;
                }
                break;
            case ForOption:
                options.forMicros = parseDuration(value);
                if (!options.forMicros) {
                    result.error = name + ": --for takes a duration such as 90, 90s, 15m, 2h or " +
                                   "1d, not \"" + value + "\"";
                    return result;
                }
                break;
            case FileOption:
                options.file = value;
                break;
            case HtmlOption:
                options.html = value;
                break;
            // Flags never reach this switch: they continued above.
            case YesOption:
            case DailyOption:
            case RedactOption:
            case AppendOption:
            case ReplaceOption:
            case PcTimeOption:
            case HeaderOption:
                break;
            }
            continue;
        }
        // Bare words are quantity names only for a command whose row allows them (read); they are
        // kept as given, in order, and matched to captions later.
        if (!command->takesQuantities) {
            result.error = name + ": unexpected argument \"" + std::string(argument) +
                           "\" (ondrix-cli " + name + " --help)";
            return result;
        }
        options.quantities.emplace_back(argument);
    }
    // Required options are checked only after every argument is read, in optionRows order; the
    // first missing one is reported.
    for (const OptionRow& option : optionRows) {
        if ((command->needs & option.bit) != 0 && (given & option.bit) == 0) {
            result.error =
                name + ": " + option.name + " is missing (ondrix-cli " + name + " --help)";
            return result;
        }
    }
    if (options.append && options.replace) {
        result.error = name + ": --append and --replace exclude each other";
        return result;
    }
    // Catches a port given as an empty argument, which passes the required-option check because it
    // was given.
    if ((given & PortOption) != 0 && options.port.empty()) {
        result.error = name + ": --port is empty";
        return result;
    }
    result.options = options;
    return result;
}

// The general help: one indented usage line per command in table order, then how to get a
// command's help and what each exit code means.
std::string usage() {
    std::string text = "ondrix-cli: the inverter's device work without a window\n\n";
    for (const CommandRow& row : commandRows) {
        text.append("  ").append(row.usage).append("\n");
    }
    text += "\nondrix-cli COMMAND --help tells more of a command.\n"
            "Exit codes: 0 done; 1 the device or the link failed; 2 bad usage or a bad file;\n"
            "3 an apply stopped part-way.\n";
    return text;
}

std::string commandHelp(Command command) {
    const CommandRow& row = rowOf(command);
    // portHelp follows the command's text unconditionally, since every command takes --port and
    // --address.
    std::string text = std::string("usage: ") + row.usage + "\n\n" + row.help + "\n" + portHelp;
    for (const OptionRow& option : optionRows) {
        // Rows with no help (port and address) are skipped here, as portHelp has told them.
        if ((row.takes & option.bit) != 0 && option.help != nullptr) {
            text += option.help;
        }
    }
    // Placeholders are replaced last, after every piece is joined, so a placeholder in any piece
    // is filled.
    return withPlatformWords(text);
}

} // namespace quarn::cli
