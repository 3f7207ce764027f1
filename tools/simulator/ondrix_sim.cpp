// ondrix-sim: the simulated inverter on a pseudo-terminal. The program under test opens the
// terminal's path (or the symbolic link made with --link) as its serial port.
//
// The terminal is raw (no echo, no translation) and set to 57600 baud 8N1, which a
// pseudo-terminal only records. Bytes written to it reach the device as they are read; the
// device frames requests by their length, so any gaps between the bytes of a request are fine
// as long as they stay below the silence time. With --pace the answer bytes leave one every
// 174 µs, as they would at 57600 baud; otherwise each answer is written at once.
//
// The path is printed on standard output, one line per terminal: a hang-up fault closes the
// terminal and opens a new one (and moves the link to it). SIGINT and SIGTERM close the
// terminal, remove the link and end the program with status 0.
//
// For tests that drive the program from outside: SIGUSR1 writes the device's state (registers,
// relay, error counters...) to the --state file, as it does at the end; SIGUSR2 pulls the
// cable (the terminal is closed and the link removed) and, sent again, plugs it back in on a
// new terminal. The frame log notes when the program that sent requests closes the terminal.

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <getopt.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "device.hpp"
#include "state_report.hpp"
#include "tcp_front.hpp"

namespace {

using namespace quarn::simulator;

// Printed to standard output for --help; the options it names must stay in step with longOptions
// and the switch in parseOptions.
constexpr const char* usage = R"(Usage: ondrix-sim [options]

Simulated inverter on a pseudo-terminal. Prints the terminal's path on standard output and
answers Modbus RTU requests on it until SIGINT or SIGTERM.

Device:
  -t, --type TYPE        battery (device type 82), solar (4) or wind (5); default battery
  -a, --address N        device address 1..247; default 1
  -l, --link PATH        also make a symbolic link PATH to the terminal (an existing
                         symbolic link there is replaced; removed again at the end)
  -p, --pace             send answers at 174 us per byte, as at 57600 baud
      --turnaround US    from the end of a request to the answer; default 1000
      --silence US       quiet time that ends a partial or unknown frame; default 20000
      --periods PERCENT  periods of the slow waves the measured values follow, in percent
                         of the usual (AC power over 10 minutes); 10 makes it one minute
      --value-noise N    noise of up to N thousandths of the value (0..500) on the AC and
                         DC voltages, AC power, frequency and temperature; default 0

Frame log (hex, one line per frame received or sent):
  -v, --verbose          log to standard error
      --log FILE         log to FILE (appended)

Plugging in:
      --plug-texts FILE  each time SIGUSR2 plugs the cable back in, read FILE (when it
                         exists) for identification texts: lines "INDEX TEXT" with INDEX
                         0, 1, 3 (texts) or 2 (software version), as another unit answers

State:
      --state FILE       write registers, relay, counters... to FILE on SIGUSR1 and at
                         the end (replaced each time)

Faults:
  -f, --fault KIND       none, silent (no answer), delay (a late answer), crc (inverted
                         CRC), address (answer from the next address), noise (bytes before
                         the answer), truncate, hangup (close the terminal and open a new
                         one), corrupt (one bit of one answer byte flipped), any-address
                         (frames for every address answered from the device's own),
                         echo-next (a write acknowledgement echoes the next register)
      --fault-skip N     answer the first N requests normally; default 0
      --fault-count N    inject the fault into N answers, then answer normally;
                         default 0 = no limit
      --fault-rate N     each request after the skipped ones gets the fault with a
                         chance of one in N; default 1 = every one
      --seed N           start of the generator for the chance, noise bytes and
                         corrupted bits; default 1
      --delay US         extra delay of the delay fault; default 80000
      --noise N          noise bytes before the answer, 1..255; default 3
      --truncate N       bytes of a truncated answer that are sent; default 3

Network (a serial device server in raw mode instead of the terminal):
      --tcp PORT         listen on TCP port PORT, one client at a time
      --tcp-cuts N       cut each answer at up to N random places; default 0
      --tcp-pause US     a random pause of 0..US between the pieces; default 0
      --tcp-jitter US    each answer leaves a random 0..US late; default 0
      --tcp-join         send each answer twice in one segment
      --tcp-drop N       drop the connection after every N answers; default 0 = never

  -h, --help             show this text

Signals: SIGINT, SIGTERM end the program; SIGUSR1 writes the --state file; SIGUSR2 pulls the
cable (closes the terminal, removes the link) and, sent again, plugs it back in.
)";

// Takes the identification texts of the --plug-texts file: "INDEX TEXT" per line.
void takePlugTexts(const std::string& path, Device& device) {
    // An empty path means --plug-texts was not given. A file that cannot be opened is skipped
    // without a message, so a missing file leaves the current texts in place.
    std::FILE* file = path.empty() ? nullptr : std::fopen(path.c_str(), "r");
    if (file == nullptr) {
        return;
    }
    // A line longer than 127 characters arrives in several pieces, and each piece is judged as a
    // line of its own.
    char line[128];
    while (std::fgets(line, sizeof line, file) != nullptr) {
        std::string_view text = line;
        // Strips the line end, both LF and CR, so a file with CRLF endings puts no CR into the
        // text.
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
            text.remove_suffix(1);
        }
        // Takes only a single digit 0..3 followed by a space. For example, "2 V1.04" calls
        // setText(2, "V1.04"), "10 x" is ignored because the second character is not a space, and
        // "1 " sets an empty text, which setText pads with NUL.
        if (text.size() >= 2 && text[0] >= '0' && text[0] <= '3' && text[1] == ' ') {
            device.inverter().setText(static_cast<std::uint8_t>(text[0] - '0'), text.substr(2));
        }
    }
    std::fclose(file);
}

// Set only by handleSignal and read by the main loop or serveTcp, which clear or compare them;
// sig_atomic_t keeps each single store whole across a signal.
volatile std::sig_atomic_t stopRequested = 0;
volatile std::sig_atomic_t stateRequested = 0;
// A count rather than a flag. The loop toggles once whenever the count differs from the last value
// it saw, so two SIGUSR2 delivered within one wait count as a single toggle.
volatile std::sig_atomic_t cableToggles = 0;

// Only records the request; all work happens in the loop. SIGINT and SIGTERM reach the default
// branch.
void handleSignal(int signal) {
    switch (signal) {
    case SIGUSR1:
        stateRequested = 1;
        break;
    case SIGUSR2:
        cableToggles = cableToggles + 1;
        break;
    default:
        stopRequested = 1;
        break;
    }
}

// The defaults are what the program runs with when no option is given. byteMicros 0 writes each
// answer at once until --pace sets the per-byte time.
struct Options {
    Config config{.byteMicros = 0};
    FaultSwitch fault;
    std::string link;
    std::string logFile;
    std::string stateFile;
    std::string plugTexts;
    bool verbose = false;
    std::int32_t periodPercent = 100;
    std::int32_t valueNoise = 0;
    std::uint16_t tcpPort = 0; // 0: the pseudo-terminal
    // Used only when tcpPort is not 0.
    TcpShape tcpShape;
};

// The whole text must be a decimal integer in [low, high]. from_chars rejects a leading '+' or
// space, "12x" fails because rest stops before end, an empty text fails, and a number beyond long
// long fails with result_out_of_range. The range check comes before the cast, so "248" for an
// address with high 247 returns false and leaves value unchanged.
template <class T>
bool parseNumber(const char* text, T& value, long long low, long long high) {
    long long number = 0;
    const char* end = text + std::strlen(text);
    const auto [rest, problem] = std::from_chars(text, end, number);
    if (problem != std::errc() || rest != end || number < low || number > high) {
        return false;
    }
    value = static_cast<T>(number);
    return true;
}

// 0 parsed, 1 --help, 2 a usage error (already reported).
int parseOptions(int argc, char** argv, Options& options) {
    // Starting at 256 keeps these codes clear of every short-option character that getopt_long can
    // return.
    enum : int {
        Turnaround = 256,
        Silence,
        Log,
        State,
        FaultSkip,
        FaultCount,
        FaultRate,
        Seed,
        Delay,
        Noise,
        Truncate,
        Periods,
        ValueNoise,
        PlugTexts,
        Tcp,
        TcpCuts,
        TcpPause,
        TcpJitter,
        TcpJoin,
        TcpDrop
    };
    // getopt_long returns the val of the matched entry; the all-zero entry ends the table.
    static const option longOptions[] = {
        {"type", required_argument, nullptr, 't'},
        {"address", required_argument, nullptr, 'a'},
        {"link", required_argument, nullptr, 'l'},
        {"pace", no_argument, nullptr, 'p'},
        {"turnaround", required_argument, nullptr, Turnaround},
        {"silence", required_argument, nullptr, Silence},
        {"verbose", no_argument, nullptr, 'v'},
        {"log", required_argument, nullptr, Log},
        {"state", required_argument, nullptr, State},
        {"fault", required_argument, nullptr, 'f'},
        {"fault-skip", required_argument, nullptr, FaultSkip},
        {"fault-count", required_argument, nullptr, FaultCount},
        {"fault-rate", required_argument, nullptr, FaultRate},
        {"seed", required_argument, nullptr, Seed},
        {"delay", required_argument, nullptr, Delay},
        {"noise", required_argument, nullptr, Noise},
        {"truncate", required_argument, nullptr, Truncate},
        {"periods", required_argument, nullptr, Periods},
        {"value-noise", required_argument, nullptr, ValueNoise},
        {"plug-texts", required_argument, nullptr, PlugTexts},
        {"tcp", required_argument, nullptr, Tcp},
        {"tcp-cuts", required_argument, nullptr, TcpCuts},
        {"tcp-pause", required_argument, nullptr, TcpPause},
        {"tcp-jitter", required_argument, nullptr, TcpJitter},
        {"tcp-join", no_argument, nullptr, TcpJoin},
        {"tcp-drop", required_argument, nullptr, TcpDrop},
        {"help", no_argument, nullptr, 'h'},
        {nullptr, 0, nullptr, 0},
    };
    // The upper bound, 60 s, for every option given in microseconds.
    constexpr long long maxMicros = 60'000'000;
    int choice = 0;
    // A colon after a letter means it takes an argument in optarg.
    while ((choice = ::getopt_long(argc, argv, "t:a:l:pvf:h", longOptions, nullptr)) != -1) {
        // Stays true for options that take no value or a free string.
        bool good = true;
        switch (choice) {
        case 't': {
            const std::string_view type = optarg;
            if (type == "battery") {
                options.config.type = DeviceType::Battery;
            } else if (type == "solar") {
                options.config.type = DeviceType::Solar;
            } else if (type == "wind") {
                options.config.type = DeviceType::Wind;
            } else {
                good = false;
            }
            break;
        }
        case 'a':
            good = parseNumber(optarg, options.config.address, 1, 247);
            break;
        case 'l':
            options.link = optarg;
            break;
        case 'p':
            options.config.byteMicros = byteMicros57600;
            break;
        case Turnaround:
            good = parseNumber(optarg, options.config.turnaroundMicros, 0, maxMicros);
            break;
        case Silence:
            good = parseNumber(optarg, options.config.silenceMicros, 1, maxMicros);
            break;
        case 'v':
            options.verbose = true;
            break;
        case Log:
            options.logFile = optarg;
            break;
        case State:
            options.stateFile = optarg;
            break;
        case PlugTexts:
            options.plugTexts = optarg;
            break;
        // faultByName gives no value for an unknown name, which is reported as a bad value; None
        // is stored only to keep the field defined.
        case 'f': {
            const auto fault = faultByName(optarg);
            good = fault.has_value();
            options.fault.fault = fault.value_or(Fault::None);
            break;
        }
        case FaultSkip:
            good = parseNumber(optarg, options.fault.skip, 0, UINT32_MAX);
            break;
        case FaultCount:
            good = parseNumber(optarg, options.fault.count, 0, UINT32_MAX);
            break;
        case FaultRate:
            good = parseNumber(optarg, options.fault.oneIn, 1, UINT32_MAX);
            break;
        case Seed:
            good = parseNumber(optarg, options.fault.seed, 0, UINT32_MAX);
            break;
        case Delay:
            good = parseNumber(optarg, options.fault.delayMicros, 0, maxMicros);
            break;
        case Noise:
            good = parseNumber(optarg, options.fault.noiseBytes, 1, 255);
            break;
        case Truncate:
            good = parseNumber(optarg, options.fault.truncatedLength, 1, 255);
            break;
        case Periods:
            // The range starts at 1, matching the lower clamp in Inverter::setMotion.
            good = parseNumber(optarg, options.periodPercent, 1, 100000);
            break;
        case ValueNoise:
            good = parseNumber(optarg, options.valueNoise, 0, 500);
            break;
        case Tcp:
            // Port 0 is refused here because tcpPort 0 selects the pseudo-terminal.
            good = parseNumber(optarg, options.tcpPort, 1, 65535);
            break;
        case TcpCuts:
            good = parseNumber(optarg, options.tcpShape.randomCuts, 0, 255);
            break;
        case TcpPause:
            good = parseNumber(optarg, options.tcpShape.pauseMax, 0, maxMicros);
            break;
        case TcpJitter:
            good = parseNumber(optarg, options.tcpShape.jitter, 0, maxMicros);
            break;
        case TcpJoin:
            options.tcpShape.join = true;
            break;
        case TcpDrop:
            good = parseNumber(optarg, options.tcpShape.dropAfter, 0, UINT32_MAX);
            break;
        // Returns at once, so options after --help are neither parsed nor checked.
        case 'h':
            return 1;
        // '?' for an unknown option or a missing argument; getopt_long has already printed the
        // reason.
        default:
            return 2; // getopt has named the problem
        }
        // The message always uses the long name: the entry whose val equals choice, so a bad -a
        // reports "--address". Every short option has a long entry, so a name is found.
        if (!good) {
            const char* name = "";
            for (const option& entry : longOptions) {
                if (entry.name != nullptr && entry.val == choice) {
                    name = entry.name;
                }
            }
            std::fprintf(stderr, "ondrix-sim: bad value '%s' for --%s\n", optarg, name);
            return 2;
        }
    }
    // getopt_long moves operands to the end, and any that remain are refused.
    if (optind < argc) {
        std::fprintf(stderr, "ondrix-sim: unexpected argument '%s'\n", argv[optind]);
        return 2;
    }
    return 0;
}

// Monotonic microseconds, so the times handed to the device and logger never go back even if the
// wall clock is set.
std::int64_t steadyMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The master side of one pseudo-terminal, with its optional symbolic link.
class Terminal {
public:
    // The master is non-blocking, so reads in the loop return EAGAIN instead of waiting. grantpt
    // and unlockpt must succeed before the slave path can be opened by the program under test.
    bool open(const std::string& link) {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
            std::perror("ondrix-sim: pseudo-terminal");
            return false;
        }
        path_ = ::ptsname(master_);
        // The terminal's settings live with the slave side; the master reaches them.
        termios settings{};
        // If the settings cannot be read, the terminal keeps its defaults without a message.
        if (::tcgetattr(master_, &settings) == 0) {
            ::cfmakeraw(&settings);
            // CLOCAL ignores modem-control lines and CREAD enables the receiver; the speed is only
            // recorded, as the file's header notes.
            settings.c_cflag |= CLOCAL | CREAD;
            ::cfsetispeed(&settings, B57600);
            ::cfsetospeed(&settings, B57600);
            ::tcsetattr(master_, TCSANOW, &settings);
        }
        if (!link.empty()) {
            struct stat existing {};
            // Only an existing symbolic link is replaced. A regular file or directory at that path
            // makes symlink fail, and open returns false.
            if (::lstat(link.c_str(), &existing) == 0 && S_ISLNK(existing.st_mode)) {
                ::unlink(link.c_str());
            }
            if (::symlink(path_.c_str(), link.c_str()) != 0) {
                std::fprintf(stderr, "ondrix-sim: cannot link %s: %s\n", link.c_str(),
                             std::strerror(errno));
                return false;
            }
            link_ = link;
        }
        // Printed on every open, so a reader of standard output learns the new path after a
        // hang-up fault or a replug.
        std::printf("%s\n", path_.c_str());
        std::fflush(stdout);
        return true;
    }

    // Can be called repeatedly: the link and descriptor are cleared after release, so the
    // destructor after an explicit close does nothing. The link goes first so it never points at a
    // closed terminal's path for longer than needed.
    void close() {
        if (!link_.empty()) {
            ::unlink(link_.c_str());
            link_.clear();
        }
        if (master_ >= 0) {
            ::close(master_);
            master_ = -1;
        }
    }

    // Removes the link even when main returns early with status 1.
    ~Terminal() { close(); }

    int master() const { return master_; }

private:
    int master_ = -1;
    std::string path_;
    std::string link_;
};

// One line per frame, and notes on the line itself (the program opening the terminal...).
class FrameLogger {
public:
    // With a null file every call does nothing. start is the time that log stamps count from.
    FrameLogger(std::FILE* file, std::int64_t start) : file_(file), start_(start) {}
    void operator()(const FrameEvent& event) const {
        if (file_ == nullptr) {
            return;
        }
        // Answers are sent frames and marked TX; every other kind is marked RX.
        stamp(event.time, event.kind == FrameKind::Answer ? "TX" : "RX");
        for (const std::uint8_t byte : event.bytes) {
            std::fprintf(file_, " %02X", byte);
        }
        const std::string_view kind = frameKindName(event.kind);
        const std::string_view fault = faultName(event.fault);
        // The fault appears only for frames that had one injected.
        if (event.fault == Fault::None) {
            std::fprintf(file_, "  (%.*s)\n", static_cast<int>(kind.size()), kind.data());
        } else {
            std::fprintf(file_, "  (%.*s, %.*s fault)\n", static_cast<int>(kind.size()),
                         kind.data(), static_cast<int>(fault.size()), fault.data());
        }
        // Flushed per line so a reader following the file sees each frame at once.
        std::fflush(file_);
    }
    void note(std::int64_t time, const char* what) const {
        if (file_ == nullptr) {
            return;
        }
        stamp(time, "--");
        std::fprintf(file_, "  (%s)\n", what);
        std::fflush(file_);
    }

private:
    // For example, time - start = 2'500'123 µs prints "     2.500123 TX ", with the direction
    // padded to three columns.
    void stamp(std::int64_t time, const char* direction) const {
        const std::int64_t at = time - start_;
        std::fprintf(file_, "%6lld.%06lld %-3s", static_cast<long long>(at / 1'000'000),
                     static_cast<long long>(at % 1'000'000), direction);
    }

    std::FILE* file_;
    std::int64_t start_;
};

// Replaces `path` with the device's state in one step, so a reader never sees half of it.
bool writeState(const std::string& path, const Device& device) {
    // The temporary file sits beside the target, so rename replaces it within one directory.
    const std::string temporary = path + ".part";
    std::FILE* file = std::fopen(temporary.c_str(), "w");
    if (file == nullptr) {
        return false;
    }
    const std::string report = stateReport(device);
    const bool written = std::fwrite(report.data(), 1, report.size(), file) == report.size();
    // fclose is checked as well, because buffered bytes are written at close and that write can
    // fail.
    if (std::fclose(file) != 0 || !written) {
        return false;
    }
    return std::rename(temporary.c_str(), path.c_str()) == 0;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    // 1 prints the help and ends with 0; 2 adds a hint and ends with 2.
    switch (parseOptions(argc, argv, options)) {
    case 1:
        std::fputs(usage, stdout);
        return 0;
    case 2:
        std::fputs("Try 'ondrix-sim --help'.\n", stderr);
        return 2;
    default:
        break;
    }

    // The signals are blocked except while waiting, so none is missed or splits a step.
    sigset_t handledSignals;
    sigemptyset(&handledSignals);
    for (const int signal : {SIGINT, SIGTERM, SIGUSR1, SIGUSR2}) {
        sigaddset(&handledSignals, signal);
    }
    // Receives the mask in force before blocking. The four signals are then removed from it, so
    // ppoll unblocks them only for the length of a wait.
    sigset_t waitMask;
    ::sigprocmask(SIG_BLOCK, &handledSignals, &waitMask);
    // No SA_RESTART and an empty sa_mask: a signal that arrives during ppoll makes it return with
    // EINTR, and the loop then reads the flags.
    for (const int signal : {SIGINT, SIGTERM, SIGUSR1, SIGUSR2}) {
        sigdelset(&waitMask, signal);
        struct sigaction action {};
        action.sa_handler = handleSignal;
        ::sigaction(signal, &action, nullptr);
    }

    // The device and the logger share this start, so log stamps count from the device's creation.
    const std::int64_t start = steadyMicros();
    Device device(options.config, start);
    device.setFault(options.fault);
    device.inverter().setMotion(options.periodPercent, options.valueNoise);

    // --log takes precedence over --verbose. A log that cannot be opened ends the program before
    // any terminal or port is opened.
    std::FILE* logFile = nullptr;
    if (!options.logFile.empty()) {
        logFile = std::fopen(options.logFile.c_str(), "a");
        if (logFile == nullptr) {
            std::fprintf(stderr, "ondrix-sim: cannot open %s: %s\n", options.logFile.c_str(),
                         std::strerror(errno));
            return 1;
        }
    } else if (options.verbose) {
        logFile = stderr;
    }
    const FrameLogger logger(logFile, start);
    // The frame log is installed only when there is somewhere to write it.
    if (logFile != nullptr) {
        device.setFrameLog(logger);
    }
    // Does nothing without --state. On failure, errno from fopen, fclose or rename is reported and
    // the program carries on.
    const auto saveState = [&] {
        if (!options.stateFile.empty() && !writeState(options.stateFile, device)) {
            std::fprintf(stderr, "ondrix-sim: cannot write %s: %s\n", options.stateFile.c_str(),
                         std::strerror(errno));
        }
    };

    // Runs the device behind a TCP port until serveTcp returns. It receives the stop flag, the
    // wait mask, a note sink, the clock and a hook that answers SIGUSR1; this branch never reads
    // cableToggles.
    if (options.tcpPort != 0) {
        // The shape uses the device's address and the same seed as the faults.
        options.tcpShape.address = options.config.address;
        options.tcpShape.seed = options.fault.seed;
        const int status = serveTcp(
            device, options.tcpShape, options.tcpPort, stopRequested, waitMask,
            [&](std::int64_t time, const char* what) { logger.note(time, what); }, steadyMicros,
            [&] {
                if (stateRequested != 0) {
                    stateRequested = 0;
                    device.advance(steadyMicros());
                    saveState();
                }
            });
        // Brings the live values up to the end before the last state is written.
        device.advance(steadyMicros());
        saveState();
        // stderr is never closed, only a --log file.
        if (logFile != nullptr && logFile != stderr) {
            std::fclose(logFile);
        }
        return status;
    }

    Terminal terminal;
    if (!terminal.open(options.link)) {
        return 1;
    }

    // The cable starts plugged in, and a client is assumed until the master reports a hang-up.
    bool pluggedIn = true;
    bool clientPresent = true;
    // The other end has sent bytes and not closed the terminal since. (A terminal that was
    // never opened does not report a hang-up, so an opening cannot be seen, only a closing.)
    bool portInUse = false;
    int cableTogglesSeen = 0;
    // Checked once per turn, after ppoll has returned (with EINTR when the signal came during the
    // wait).
    while (stopRequested == 0) {
        // Advances first so the report shows the live values as they are now.
        if (stateRequested != 0) {
            stateRequested = 0;
            device.advance(steadyMicros());
            saveState();
        }
        if (cableToggles != cableTogglesSeen) {
            cableTogglesSeen = cableToggles;
            const std::int64_t now = steadyMicros();
            device.advance(now);
            // Pulling closes the terminal and removes the link. Plugging in opens a new terminal
            // (a new path is printed), restores the line and reads the plug texts, so the new
            // identity is in place before any request.
            if (pluggedIn) {
                terminal.close();
                logger.note(now, "cable pulled");
            } else {
                if (!terminal.open(options.link)) {
                    return 1;
                }
                device.restoreLine();
                takePlugTexts(options.plugTexts, device);
                clientPresent = true;
                logger.note(now, "cable plugged in");
            }
            pluggedIn = !pluggedIn;
            // Reset either way, so a "port closed" note needs new traffic on the current terminal.
            portInUse = false;
        }
        if (!pluggedIn) {
            // Nothing reaches the device; it only lets time pass, and what it sends is lost.
            const timespec pause{0, 50'000'000};
            ::ppoll(nullptr, 0, &pause, &waitMask);
            // Time still passes for the device while unplugged, and anything it would send now is
            // dropped.
            const std::int64_t now = steadyMicros();
            device.advance(now);
            device.discardDue(now);
            continue;
        }

        // Wait for a byte, for the device's next byte or silence, or a little while when
        // nobody has the terminal open (the master then reports a hang-up at once).
        const std::int64_t limit = clientPresent ? 50'000 : 5'000;
        // Sleeps until the device's next event, capped at limit. For example, an event 3000 µs
        // away gives 3000, and an event already past gives 0, so ppoll returns at once.
        const std::int64_t wait =
            std::clamp<std::int64_t>(device.nextEventTime() - steadyMicros(), 0, limit);
        // Microseconds to nanoseconds; wait is at most 50'000 µs, so tv_nsec stays under one
        // second.
        const timespec timeout{0, static_cast<long>(wait * 1000)};
        pollfd watch{terminal.master(), POLLIN, 0};
        // Without a client no descriptor is watched, so the master's immediate hang-up cannot turn
        // the loop into a busy spin; it just sleeps up to 5 ms.
        const int ready =
            ::ppoll(clientPresent ? &watch : nullptr, clientPresent ? 1 : 0, &timeout, &waitMask);
        // EINTR means a handled signal arrived, which is normal; the flags are read at the top of
        // the next turn.
        if (ready < 0 && errno != EINTR) {
            std::perror("ondrix-sim: poll");
            return 1;
        }
        if (ready > 0 && (watch.revents & POLLIN) != 0) {
            std::uint8_t bytes[256];
            // Non-blocking, so -1 with EAGAIN means nothing was there. Every byte of one read is
            // given the same receive time.
            const ssize_t count = ::read(terminal.master(), bytes, sizeof bytes);
            const std::int64_t now = steadyMicros();
            for (ssize_t i = 0; i < count; ++i) {
                device.receive(bytes[i], now);
            }
            // Data or EAGAIN keeps the client present; any other outcome, such as an error once
            // the slave is closed, marks it absent.
            clientPresent = count > 0 || errno == EAGAIN;
            portInUse = portInUse || count > 0;
        } else if (ready > 0 && (watch.revents & POLLHUP) != 0) {
            clientPresent = false;
        } else if (!clientPresent) {
            clientPresent = true; // look again
        }
        // Notes the closing once, and only if the other end had sent bytes since the last reset of
        // portInUse.
        if (portInUse && !clientPresent) {
            portInUse = false;
            logger.note(steadyMicros(), "port closed");
        }

        const std::int64_t now = steadyMicros();
        device.advance(now);
        // The hangup fault: the terminal is replaced by a new one (path printed again, link
        // moved), and the turn ends without transmitting.
        if (device.hungUp()) {
            terminal.close();
            if (!terminal.open(options.link)) {
                return 1;
            }
            device.restoreLine();
            clientPresent = true;
            portInUse = false;
            continue;
        }
        // transmit yields the bytes due by now until none are left; with pacing only those whose
        // time has come. Each is written separately, and a failed write is ignored.
        while (const auto byte = device.transmit(now)) {
            // Nobody listening, or a full buffer: the byte is lost, as on a line.
            [[maybe_unused]] const ssize_t written = ::write(terminal.master(), &*byte, 1);
        }
    }
    // Closed first so the link is removed before the final state is written.
    terminal.close();
    device.advance(steadyMicros());
    saveState();
    if (logFile != nullptr && logFile != stderr) {
        std::fclose(logFile);
    }
    return 0;
}
