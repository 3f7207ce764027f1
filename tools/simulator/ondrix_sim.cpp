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

namespace {

using namespace quarn::simulator;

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

Frame log (hex, one line per frame received or sent):
  -v, --verbose          log to standard error
      --log FILE         log to FILE (appended)

Faults:
  -f, --fault KIND       none, silent (no answer), delay, crc (inverted CRC), address
                         (answer from the next address), noise (bytes before the answer),
                         truncate, hangup (close the terminal and open a new one)
      --fault-skip N     answer the first N requests normally; default 0
      --fault-count N    inject the fault into N answers, then answer normally;
                         default 0 = every answer
      --delay US         extra delay of the delay fault; default 80000
      --noise N          noise bytes before the answer, 1..255; default 3
      --truncate N       bytes of a truncated answer that are sent; default 3

  -h, --help             show this text
)";

volatile std::sig_atomic_t stopRequested = 0;

void requestStop(int) {
    stopRequested = 1;
}

struct Options {
    Config config{.byteMicros = 0};
    FaultSwitch fault;
    std::string link;
    std::string logFile;
    bool verbose = false;
};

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
    enum : int { Turnaround = 256, Silence, Log, FaultSkip, FaultCount, Delay, Noise, Truncate };
    static const option longOptions[] = {
        {"type", required_argument, nullptr, 't'},
        {"address", required_argument, nullptr, 'a'},
        {"link", required_argument, nullptr, 'l'},
        {"pace", no_argument, nullptr, 'p'},
        {"turnaround", required_argument, nullptr, Turnaround},
        {"silence", required_argument, nullptr, Silence},
        {"verbose", no_argument, nullptr, 'v'},
        {"log", required_argument, nullptr, Log},
        {"fault", required_argument, nullptr, 'f'},
        {"fault-skip", required_argument, nullptr, FaultSkip},
        {"fault-count", required_argument, nullptr, FaultCount},
        {"delay", required_argument, nullptr, Delay},
        {"noise", required_argument, nullptr, Noise},
        {"truncate", required_argument, nullptr, Truncate},
        {"help", no_argument, nullptr, 'h'},
        {nullptr, 0, nullptr, 0},
    };
    constexpr long long maxMicros = 60'000'000;
    int choice = 0;
    while ((choice = ::getopt_long(argc, argv, "t:a:l:pvf:h", longOptions, nullptr)) != -1) {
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
        case Delay:
            good = parseNumber(optarg, options.fault.delayMicros, 0, maxMicros);
            break;
        case Noise:
            good = parseNumber(optarg, options.fault.noiseBytes, 1, 255);
            break;
        case Truncate:
            good = parseNumber(optarg, options.fault.truncatedLength, 1, 255);
            break;
        case 'h':
            return 1;
        default:
            return 2; // getopt has named the problem
        }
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
    if (optind < argc) {
        std::fprintf(stderr, "ondrix-sim: unexpected argument '%s'\n", argv[optind]);
        return 2;
    }
    return 0;
}

std::int64_t steadyMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The master side of one pseudo-terminal, with its optional symbolic link.
class Terminal {
public:
    bool open(const std::string& link) {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
            std::perror("ondrix-sim: pseudo-terminal");
            return false;
        }
        path_ = ::ptsname(master_);
        // The terminal's settings live with the slave side; the master reaches them.
        termios settings{};
        if (::tcgetattr(master_, &settings) == 0) {
            ::cfmakeraw(&settings);
            settings.c_cflag |= CLOCAL | CREAD;
            ::cfsetispeed(&settings, B57600);
            ::cfsetospeed(&settings, B57600);
            ::tcsetattr(master_, TCSANOW, &settings);
        }
        if (!link.empty()) {
            struct stat existing {};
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
        std::printf("%s\n", path_.c_str());
        std::fflush(stdout);
        return true;
    }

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

    ~Terminal() { close(); }

    int master() const { return master_; }

private:
    int master_ = -1;
    std::string path_;
    std::string link_;
};

class FrameLogger {
public:
    FrameLogger(std::FILE* file, std::int64_t start) : file_(file), start_(start) {}
    void operator()(const FrameEvent& event) const {
        const std::int64_t at = event.time - start_;
        std::fprintf(file_, "%6lld.%06lld %-3s", static_cast<long long>(at / 1'000'000),
                     static_cast<long long>(at % 1'000'000),
                     event.kind == FrameKind::Answer ? "TX" : "RX");
        for (const std::uint8_t byte : event.bytes) {
            std::fprintf(file_, " %02X", byte);
        }
        const std::string_view kind = frameKindName(event.kind);
        std::fprintf(file_, "  (%.*s)\n", static_cast<int>(kind.size()), kind.data());
        std::fflush(file_);
    }

private:
    std::FILE* file_;
    std::int64_t start_;
};

} // namespace

int main(int argc, char** argv) {
    Options options;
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

    // SIGINT and SIGTERM are blocked except while waiting, so a stop is never missed.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigset_t waitMask;
    ::sigprocmask(SIG_BLOCK, &stopSignals, &waitMask);
    sigdelset(&waitMask, SIGINT);
    sigdelset(&waitMask, SIGTERM);
    struct sigaction action {};
    action.sa_handler = requestStop;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);

    const std::int64_t start = steadyMicros();
    Device device(options.config, start);
    device.setFault(options.fault);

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
    if (logFile != nullptr) {
        device.setFrameLog(FrameLogger(logFile, start));
    }

    Terminal terminal;
    if (!terminal.open(options.link)) {
        return 1;
    }

    bool clientPresent = true;
    while (stopRequested == 0) {
        // Wait for a byte, for the device's next byte or silence, or a little while when
        // nobody has the terminal open (the master then reports a hang-up at once).
        const std::int64_t limit = clientPresent ? 50'000 : 5'000;
        const std::int64_t wait =
            std::clamp<std::int64_t>(device.nextEventTime() - steadyMicros(), 0, limit);
        const timespec timeout{0, static_cast<long>(wait * 1000)};
        pollfd watch{terminal.master(), POLLIN, 0};
        const int ready =
            ::ppoll(clientPresent ? &watch : nullptr, clientPresent ? 1 : 0, &timeout, &waitMask);
        if (ready < 0 && errno != EINTR) {
            std::perror("ondrix-sim: poll");
            return 1;
        }
        if (ready > 0 && (watch.revents & POLLIN) != 0) {
            std::uint8_t bytes[256];
            const ssize_t count = ::read(terminal.master(), bytes, sizeof bytes);
            const std::int64_t now = steadyMicros();
            for (ssize_t i = 0; i < count; ++i) {
                device.receive(bytes[i], now);
            }
            clientPresent = count > 0 || errno == EAGAIN;
        } else if (ready > 0 && (watch.revents & POLLHUP) != 0) {
            clientPresent = false;
        } else if (!clientPresent) {
            clientPresent = true; // look again
        }

        const std::int64_t now = steadyMicros();
        device.advance(now);
        if (device.hungUp()) {
            terminal.close();
            if (!terminal.open(options.link)) {
                return 1;
            }
            device.restoreLine();
            clientPresent = true;
            continue;
        }
        while (const auto byte = device.transmit(now)) {
            // Nobody listening, or a full buffer: the byte is lost, as on a line.
            [[maybe_unused]] const ssize_t written = ::write(terminal.master(), &*byte, 1);
        }
    }
    terminal.close();
    if (logFile != nullptr && logFile != stderr) {
        std::fclose(logFile);
    }
    return 0;
}
