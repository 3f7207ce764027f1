// ondrix-sim as a separate process on a real pseudo-terminal, reached through the program's
// POSIX serial port.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "frames.hpp"
#include "windows/uart.hpp"

extern char** environ;

using namespace quarn::simulator::test;
using quarn::windows::Uart;
namespace windows = quarn::windows;

namespace {

constexpr int waitMillis = 5000; // bound on every wait for the other process

// One run of ondrix-sim with its standard output on a pipe; killed at the end if still running.
class Simulator {
public:
    explicit Simulator(const std::vector<std::string>& options) {
        int fds[2] = {-1, -1};
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            return;
        }
        std::vector<std::string> words = {ONDRIX_SIM};
        words.insert(words.end(), options.begin(), options.end());
        std::vector<char*> argv;
        for (std::string& word : words) {
            argv.push_back(word.data());
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        if (::posix_spawn(&pid_, ONDRIX_SIM, &actions, nullptr, argv.data(), environ) != 0) {
            pid_ = -1;
        }
        ::posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        output_ = fds[0];
    }

    ~Simulator() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(output_);
    }

    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // The next line the simulator prints; "" when none comes in time.
    std::string readLine() {
        std::string line;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMillis);
        while (std::chrono::steady_clock::now() < end) {
            pollfd watch{output_, POLLIN, 0};
            if (::poll(&watch, 1, 100) <= 0) {
                continue;
            }
            char c = 0;
            if (::read(output_, &c, 1) != 1) {
                break;
            }
            if (c == '\n') {
                return line;
            }
            line += c;
        }
        return "";
    }

    // Sends `signal` (none for 0) and waits for the end; the wait status, or -1 if it lives on.
    int stop(int signal = 0) {
        if (pid_ <= 0) {
            return -1;
        }
        if (signal != 0) {
            ::kill(pid_, signal);
        }
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMillis);
        while (std::chrono::steady_clock::now() < end) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return status;
            }
            ::poll(nullptr, 0, 5);
        }
        return -1;
    }

private:
    pid_t pid_ = -1;
    int output_ = -1;
};

Uart openPort(const std::string& path) {
    return Uart::open(path, windows::baud57600, windows::parityNone, windows::dataBits8,
                      windows::stopBits1);
}

void writeFrame(Uart& port, const Bytes& frame) {
    for (const std::uint8_t byte : frame) {
        ASSERT_TRUE(port.write(byte)) << windows::uartErrorName(port.error);
    }
}

// Up to `count` bytes within `millis`; fewer when the port fails or stays quiet.
Bytes readBytes(Uart& port, std::size_t count, int millis = waitMillis) {
    Bytes bytes;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(millis);
    while (bytes.size() < count && port.isOpen() && std::chrono::steady_clock::now() < end) {
        if (const auto byte = port.read()) {
            bytes.push_back(*byte);
            continue;
        }
        pollfd watch{port.handle, POLLIN, 0};
        ::poll(&watch, port.isOpen() ? 1 : 0, 100);
    }
    return bytes;
}

const Bytes readDeviceType = readFrame(0x9CBC, 1);

} // namespace

TEST(OndrixSim, AnswersRequestsWrittenByteByByteThroughTheSerialPort) {
    Simulator simulator({"--type", "solar"});
    const std::string path = simulator.readLine();
    ASSERT_FALSE(path.empty());
    Uart port = openPort(path);
    ASSERT_TRUE(port.isOpen()) << windows::uartErrorName(port.error);

    writeFrame(port, readDeviceType);
    EXPECT_EQ(readBytes(port, 7), withCrc({0x01, 0x03, 0x02, 0x00, 0x04}));

    writeFrame(port, readFrame(0x9C44, 16)); // manufacturer text
    const Bytes text = readBytes(port, 37);
    ASSERT_EQ(text.size(), 37U);
    EXPECT_EQ(std::string(text.begin() + 3, text.begin() + 23), "Quarn Energy Systems");
    EXPECT_TRUE(crcMatches(text));

    writeFrame(port, withCrc({0x01, 0x40, 0x01, 0x01})); // error counters
    const Bytes counters = readBytes(port, 51);
    ASSERT_EQ(counters.size(), 51U);
    EXPECT_EQ(counters[2], 46);
    EXPECT_TRUE(crcMatches(counters));
    EXPECT_TRUE(readBytes(port, 1, 200).empty()) << "nothing more than the answers";
    EXPECT_EQ(port.error, windows::noError);
}

TEST(OndrixSim, StoppingItHangsUpTheSerialPort) {
    struct Case {
        int signal;
        bool cleanExit;
    };
    for (const Case c : {Case{SIGTERM, true}, Case{SIGINT, true}, Case{SIGKILL, false}}) {
        const std::string link = ::testing::TempDir() + "ondrix-sim-" + std::to_string(::getpid());
        Simulator simulator({"--link", link});
        const std::string path = simulator.readLine();
        ASSERT_FALSE(path.empty());
        char target[256] = {};
        ASSERT_GT(::readlink(link.c_str(), target, sizeof target - 1), 0);
        EXPECT_EQ(std::string(target), path);

        Uart port = openPort(link);
        ASSERT_TRUE(port.isOpen()) << windows::uartErrorName(port.error);
        writeFrame(port, readDeviceType);
        EXPECT_EQ(readBytes(port, 7).size(), 7U);

        const int status = simulator.stop(c.signal);
        if (c.cleanExit) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "signal " << c.signal;
            struct stat gone {};
            EXPECT_NE(::lstat(link.c_str(), &gone), 0) << "the link is removed";
        } else {
            EXPECT_TRUE(WIFSIGNALED(status));
            ::unlink(link.c_str());
        }
        EXPECT_TRUE(readBytes(port, 1).empty());
        EXPECT_FALSE(port.isOpen());
        EXPECT_EQ(port.error, windows::READ_FAILED) << "signal " << c.signal;
    }
}

TEST(OndrixSim, HangUpFaultOpensANewTerminal) {
    Simulator simulator({"--fault", "hangup", "--fault-count", "1"});
    Uart port = openPort(simulator.readLine());
    ASSERT_TRUE(port.isOpen());
    writeFrame(port, readDeviceType);
    EXPECT_TRUE(readBytes(port, 1).empty());
    EXPECT_EQ(port.error, windows::READ_FAILED);

    Uart again = openPort(simulator.readLine());
    ASSERT_TRUE(again.isOpen()) << windows::uartErrorName(again.error);
    writeFrame(again, readDeviceType);
    EXPECT_EQ(readBytes(again, 7), withCrc({0x01, 0x03, 0x02, 0x00, 0x52}));
}

TEST(OndrixSim, PacedAnswersTakeTheByteTimeOfTheLine) {
    Simulator simulator({"--pace", "--turnaround", "0"});
    Uart port = openPort(simulator.readLine());
    ASSERT_TRUE(port.isOpen());
    writeFrame(port, withCrc({0x01, 0x40, 0x01, 0x01}));
    const auto sent = std::chrono::steady_clock::now();
    const Bytes answer = readBytes(port, 51);
    const auto took = std::chrono::steady_clock::now() - sent;
    ASSERT_EQ(answer.size(), 51U);
    EXPECT_GE(took, std::chrono::microseconds(50 * 174)) << "51 bytes at 174 µs each";
}

TEST(OndrixSim, LogsEachFrameInHex) {
    const std::string log = ::testing::TempDir() + "ondrix-sim-log-" + std::to_string(::getpid());
    ::unlink(log.c_str());
    Simulator simulator({"--log", log});
    Uart port = openPort(simulator.readLine());
    ASSERT_TRUE(port.isOpen());
    writeFrame(port, readDeviceType);
    ASSERT_EQ(readBytes(port, 7).size(), 7U);
    writeFrame(port, readFrame(0x9CBC, 1, 5)); // for another device, then one more exchange
    writeFrame(port, readDeviceType);
    ASSERT_EQ(readBytes(port, 7).size(), 7U);
    ASSERT_EQ(simulator.stop(SIGTERM), 0);

    std::ifstream file(log);
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_NE(text.str().find("RX  01 03 9C BC 00 01 6B BE  (request)"), std::string::npos)
        << text.str();
    EXPECT_NE(text.str().find("TX  01 03 02 00 52 "), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("RX  05 03 9C BC 00 01"), std::string::npos) << text.str();
    ::unlink(log.c_str());
}

TEST(OndrixSim, HelpAndBadOptions) {
    {
        Simulator simulator({"--help"});
        EXPECT_EQ(simulator.readLine(), "Usage: ondrix-sim [options]");
        EXPECT_EQ(simulator.stop(), 0);
    }
    const std::vector<std::string> bad[] = {{"--type", "tidal"},
                                            {"--address", "0"},
                                            {"--fault", "sometimes"},
                                            {"--noise", "x"},
                                            {"extra"}};
    for (const auto& options : bad) {
        Simulator simulator(options);
        const int status = simulator.stop();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << options[0];
    }
}
