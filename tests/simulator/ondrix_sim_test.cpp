// ondrix-sim as a separate process on a real pseudo-terminal, reached through the program's
// POSIX serial port.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "frames.hpp"
#include "platform/uart.hpp"

// posix_spawn is given `environ`, so the simulator runs with the test's own environment.
extern char** environ;

using namespace quarn::simulator::test;
using quarn::platform::Uart;
namespace platform = quarn::platform;

namespace {

// Each wait in this file stops after this many milliseconds, so a stuck simulator cannot hang the
// test.
constexpr int waitMillis = 5000; // bound on every wait for the other process

// One run of ondrix-sim with its standard output on a pipe; killed at the end if still running.
class Simulator {
public:
    // The simulator is started with its standard output on the write end of a pipe. If pipe2
    // fails, the object stays with pid_ and output_ at -1.
    explicit Simulator(const std::vector<std::string>& options) {
        int fds[2] = {-1, -1};
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            return;
        }
        // ONDRIX_SIM serves both as argv[0] and as the path passed to posix_spawn.
        std::vector<std::string> words = {ONDRIX_SIM};
        words.insert(words.end(), options.begin(), options.end());
        // The char pointers point into `words`, which must stay alive until posix_spawn has
        // returned.
        std::vector<char*> argv;
        for (std::string& word : words) {
            argv.push_back(word.data());
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        // On failure pid_ is set to -1, so the destructor and stop leave the process alone.
        if (::posix_spawn(&pid_, ONDRIX_SIM, &actions, nullptr, argv.data(), environ) != 0) {
            pid_ = -1;
        }
        ::posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        // The parent closes its copy of the write end. Reads then see end of file once the child's
        // output closes, and readLine stops instead of waiting out its limit.
        output_ = fds[0];
    }

    // SIGKILL followed by waitpid makes sure the child is gone and reaped whatever state the test
    // left it in.
    ~Simulator() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(output_);
    }

    // Copying is disabled because the object owns a process id and a descriptor that the
    // destructor releases.
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // The next line the simulator prints; "" when none comes in time.
    std::string readLine() {
        std::string line;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMillis);
        // Each poll waits at most 100 ms, so the waitMillis deadline is checked often. A read
        // error or end of file ends the loop, and then the partial line is dropped and "" is
        // returned.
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

    void signal(int number) { ::kill(pid_, number); }

    // Sends `signal` (none for 0) and waits for the end; the wait status, or -1 if it lives on.
    int stop(int signal = 0) {
        if (pid_ <= 0) {
            return -1;
        }
        if (signal != 0) {
            ::kill(pid_, signal);
        }
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMillis);
        // Polling with WNOHANG every 5 ms lets the wait give up after waitMillis. Setting pid_ to
        // -1 once the child is reaped keeps the destructor from signalling a reused id.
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
    // 57600 baud with 8 data bits, no parity and 1 stop bit.
    return Uart::open(path, platform::baud57600, platform::parityNone, platform::dataBits8,
                      platform::stopBits1);
}

void writeFrame(Uart& port, const Bytes& frame) {
    // The frame goes out one byte per write call, which is how the first test drives the port.
    for (const std::uint8_t byte : frame) {
        ASSERT_TRUE(port.write(byte)) << platform::uartErrorName(port.error);
    }
}

// Up to `count` bytes within `millis`; fewer when the port fails or stays quiet.
Bytes readBytes(Uart& port, std::size_t count, int millis = waitMillis) {
    Bytes bytes;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(millis);
    // The loop stops early when the port closes. The tests use that as the sign that the simulator
    // hung up the line.
    while (bytes.size() < count && port.isOpen() && std::chrono::steady_clock::now() < end) {
        if (const auto byte = port.read()) {
            bytes.push_back(*byte);
            continue;
        }
        // When no byte is waiting, the loop waits up to 100 ms for input. If the port closed
        // meanwhile, poll is given no descriptors and only sleeps.
        pollfd watch{port.handle, POLLIN, 0};
        ::poll(&watch, port.isOpen() ? 1 : 0, 100);
    }
    return bytes;
}

const Bytes readDeviceType = readFrame(0x9CBC, 1);

// A loopback TCP port free at the moment of asking.
std::string freeTcpPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // `a{}` leaves sin_port at 0, so bind lets the kernel choose a port, and getsockname reads
    // back which one. Once the socket is closed, the port can be taken again before the simulator
    // binds it.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
    ::close(fd);
    return std::to_string(ntohs(a.sin_port));
}

// A connection to ondrix-sim --tcp on loopback `port`; -1 when none is made.
int connectTo(const std::string& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(std::stoi(port)));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Up to `count` bytes from the connection within waitMillis; `closed` is set when the other
// end closes it.
Bytes receiveBytes(int fd, std::size_t count, bool& closed) {
    Bytes bytes;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMillis);
    while (bytes.size() < count && !closed && std::chrono::steady_clock::now() < end) {
        pollfd watch{fd, POLLIN, 0};
        if (::poll(&watch, 1, 100) <= 0) {
            continue;
        }
        std::uint8_t chunk[64];
        // Never asks for more than is still wanted, so bytes of a later answer stay unread.
        const ssize_t n = ::recv(fd, chunk, std::min(sizeof chunk, count - bytes.size()), 0);
        // recv returns 0 when the peer closes and -1 on error; both count as closed. Clamping to 0
        // keeps the insert from using a negative length.
        closed = n <= 0;
        bytes.insert(bytes.end(), chunk, chunk + std::max<ssize_t>(n, 0));
    }
    return bytes;
}

} // namespace

TEST(OndrixSim, AnswersRequestsWrittenByteByByteThroughTheSerialPort) {
    Simulator simulator({"--type", "solar"});
    // The simulator's first output line is the path of its terminal, and an empty line means it
    // printed none in time.
    const std::string path = simulator.readLine();
    ASSERT_FALSE(path.empty());
    Uart port = openPort(path);
    ASSERT_TRUE(port.isOpen()) << platform::uartErrorName(port.error);

    writeFrame(port, readDeviceType);
    EXPECT_EQ(readBytes(port, 7), withCrc({0x01, 0x03, 0x02, 0x00, 0x04}));

    writeFrame(port, readFrame(0x9C44, 16)); // manufacturer text
    // Sixteen registers give 3 header bytes, 32 data bytes and 2 CRC bytes, 37 in all. The text is
    // read from bytes 3 to 22.
    const Bytes text = readBytes(port, 37);
    ASSERT_EQ(text.size(), 37U);
    EXPECT_EQ(std::string(text.begin() + 3, text.begin() + 23), "Quarn Energy Systems");
    EXPECT_TRUE(crcMatches(text));

    writeFrame(port, withCrc({0x01, 0x40, 0x01, 0x01})); // error counters
    // A byte count of 46 means 3 + 46 + 2 = 51 bytes.
    const Bytes counters = readBytes(port, 51);
    ASSERT_EQ(counters.size(), 51U);
    EXPECT_EQ(counters[2], 46);
    EXPECT_TRUE(crcMatches(counters));
    // A quiet 200 ms after the last answer shows that no extra bytes follow.
    EXPECT_TRUE(readBytes(port, 1, 200).empty()) << "nothing more than the answers";
    EXPECT_EQ(port.error, platform::noError);
}

TEST(OndrixSim, StoppingItHangsUpTheSerialPort) {
    struct Case {
        int signal;
        bool cleanExit;
    };
    // SIGTERM and SIGINT must end the simulator with status 0 and remove the link. SIGKILL gives
    // it no chance to clean up, so the test removes the link itself.
    for (const Case c : {Case{SIGTERM, true}, Case{SIGINT, true}, Case{SIGKILL, false}}) {
        const std::string link = ::testing::TempDir() + "ondrix-sim-" + std::to_string(::getpid());
        Simulator simulator({"--link", link});
        const std::string path = simulator.readLine();
        ASSERT_FALSE(path.empty());
        // readlink writes no terminating zero. The zeroed buffer and the length of size minus one
        // keep the text terminated.
        char target[256] = {};
        ASSERT_GT(::readlink(link.c_str(), target, sizeof target - 1), 0);
        EXPECT_EQ(std::string(target), path);

        Uart port = openPort(link);
        ASSERT_TRUE(port.isOpen()) << platform::uartErrorName(port.error);
        writeFrame(port, readDeviceType);
        EXPECT_EQ(readBytes(port, 7).size(), 7U);

        // stop returns the raw wait status, which the WIF macros below take apart.
        const int status = simulator.stop(c.signal);
        if (c.cleanExit) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "signal " << c.signal;
            struct stat gone {};
            EXPECT_NE(::lstat(link.c_str(), &gone), 0) << "the link is removed";
        } else {
            EXPECT_TRUE(WIFSIGNALED(status));
            ::unlink(link.c_str());
        }
        // Whichever way the process ends, the program's port must report READ_FAILED and close.
        EXPECT_TRUE(readBytes(port, 1).empty());
        EXPECT_FALSE(port.isOpen());
        EXPECT_EQ(port.error, platform::READ_FAILED) << "signal " << c.signal;
    }
}

TEST(OndrixSim, HangUpFaultOpensANewTerminal) {
    // With count 1, only the first request triggers the hang-up. The simulator then prints a
    // second line with the path of a new terminal, which is read below.
    Simulator simulator({"--fault", "hangup", "--fault-count", "1"});
    Uart port = openPort(simulator.readLine());
    ASSERT_TRUE(port.isOpen());
    writeFrame(port, readDeviceType);
    EXPECT_TRUE(readBytes(port, 1).empty());
    EXPECT_EQ(port.error, platform::READ_FAILED);

    Uart again = openPort(simulator.readLine());
    ASSERT_TRUE(again.isOpen()) << platform::uartErrorName(again.error);
    writeFrame(again, readDeviceType);
    EXPECT_EQ(readBytes(again, 7), withCrc({0x01, 0x03, 0x02, 0x00, 0x52}));
}

TEST(OndrixSim, PacedAnswersTakeTheByteTimeOfTheLine) {
    // --turnaround 0 keeps extra waiting out of the measurement. At 57600 baud with 10 bits per
    // byte, one byte takes about 173.6 µs. The 50 gaps between 51 bytes therefore take at least 50
    // × 174 µs, with a little rounding.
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

// Over TCP with paced answers (a byte every 174 µs, as from the line) the network front still
// shapes whole answers: joined, each answer comes twice, whole; the drop after two answers
// comes after the second whole answer, not after two pieces of the first.
TEST(OndrixSim, OverTcpPacedAnswersAreShapedWhole) {
    const std::string port = freeTcpPort();
    Simulator simulator({"--pace", "--tcp", port, "--tcp-join", "--tcp-drop", "2"});
    // In TCP mode the first line printed is the address to connect to, not a terminal path.
    ASSERT_EQ(simulator.readLine(), "tcp://localhost:" + port);
    const int fd = connectTo(port);
    ASSERT_GE(fd, 0);
    bool closed = false;
    for (int i = 1; i <= 2; ++i) {
        SCOPED_TRACE("answer " + std::to_string(i));
        ASSERT_EQ(::send(fd, readDeviceType.data(), readDeviceType.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(readDeviceType.size()));
        const Bytes got = receiveBytes(fd, 14, closed);
        ASSERT_EQ(got.size(), 14U) << "the 7-byte answer twice";
        const Bytes first(got.begin(), got.begin() + 7);
        EXPECT_TRUE(crcMatches(first));
        EXPECT_EQ(Bytes(got.begin() + 7, got.end()), first);
    }
    // Asking for one more byte waits until the peer closes the connection or waitMillis passes.
    receiveBytes(fd, 1, closed);
    EXPECT_TRUE(closed) << "the connection is dropped after the second answer";
    ::close(fd);
}

TEST(OndrixSim, LogsEachFrameInHex) {
    const std::string log = ::testing::TempDir() + "ondrix-sim-log-" + std::to_string(::getpid());
    ::unlink(log.c_str());
    Simulator simulator({"--log", log});
    Uart port = openPort(simulator.readLine());
    ASSERT_TRUE(port.isOpen());
    writeFrame(port, readDeviceType);
    ASSERT_EQ(readBytes(port, 7).size(), 7U);
    // The request for device 5 gets no answer. It is logged as received, and the next exchange
    // still gets exactly 7 bytes.
    writeFrame(port, readFrame(0x9CBC, 1, 5)); // for another device, then one more exchange
    writeFrame(port, readDeviceType);
    ASSERT_EQ(readBytes(port, 7).size(), 7U);
    // stop with SIGTERM must give status 0, and the log is read only after that.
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
    // Each set of bad options must make the simulator exit with status 2; `options[0]` names the
    // failing case.
    const std::vector<std::string> bad[] = {{"--type", "tidal"},      {"--address", "0"},
                                            {"--fault", "sometimes"}, {"--noise", "x"},
                                            {"--fault-rate", "0"},    {"extra"}};
    for (const auto& options : bad) {
        Simulator simulator(options);
        const int status = simulator.stop();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << options[0];
    }
}

namespace {

std::string fileText(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Waits (bounded) until `path` exists; false when it does not appear in time.
bool appears(const std::string& path) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMillis);
    struct stat found {};
    // Polls with stat every 10 ms until the file exists or waitMillis passes.
    while (::stat(path.c_str(), &found) != 0) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        ::poll(nullptr, 0, 10);
    }
    return true;
}

// Waits (bounded) until the file at `path` contains `text`.
bool fileGains(const std::string& path, const std::string& text) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMillis);
    // Rereads the whole file each time, so text that arrives in several writes is still found.
    while (fileText(path).find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        ::poll(nullptr, 0, 10);
    }
    return true;
}

} // namespace

TEST(OndrixSim, WritesItsStateOnSigusr1AndAtTheEnd) {
    const std::string state =
        ::testing::TempDir() + "ondrix-sim-state-" + std::to_string(::getpid());
    ::unlink(state.c_str());
    Simulator simulator({"--type", "solar", "--state", state});
    Uart port = openPort(simulator.readLine());
    ASSERT_TRUE(port.isOpen());
    // The inverter-off command is answered with 5 bytes, which are read before the signal so that
    // the state counts one request.
    writeFrame(port, withCrc({0x01, 0x34, 0x01, 0x01})); // inverter off
    ASSERT_EQ(readBytes(port, 5).size(), 5U);

    simulator.signal(SIGUSR1);
    ASSERT_TRUE(appears(state)) << "state written on SIGUSR1";
    const std::string first = fileText(state);
    EXPECT_NE(first.find("type solar\n"), std::string::npos) << first;
    EXPECT_NE(first.find("relay off\n"), std::string::npos) << first;
    EXPECT_NE(first.find("requests 1\n"), std::string::npos) << first;

    writeFrame(port, withCrc({0x01, 0x35, 0x01, 0x01})); // inverter on
    ASSERT_EQ(readBytes(port, 5).size(), 5U);
    ::unlink(state.c_str());
    ASSERT_EQ(simulator.stop(SIGTERM), 0);
    const std::string last = fileText(state);
    EXPECT_NE(last.find("relay on\n"), std::string::npos) << "state written at the end: " << last;
    EXPECT_NE(last.find("requests 2\n"), std::string::npos) << last;
    ::unlink(state.c_str());
}

TEST(OndrixSim, Sigusr2PullsTheCableAndPlugsItBackInOnANewTerminal) {
    const std::string link =
        ::testing::TempDir() + "ondrix-sim-cable-" + std::to_string(::getpid());
    const std::string log = link + ".log";
    ::unlink(log.c_str());
    Simulator simulator({"--link", link, "--log", log});
    ASSERT_FALSE(simulator.readLine().empty());
    Uart port = openPort(link);
    ASSERT_TRUE(port.isOpen());
    writeFrame(port, readDeviceType);
    ASSERT_EQ(readBytes(port, 7).size(), 7U);

    // The first SIGUSR2 pulls the cable: the open port fails to read, the link disappears and a
    // new open fails. The second SIGUSR2 plugs the cable back in and prints the path of the new
    // terminal.
    simulator.signal(SIGUSR2);
    EXPECT_TRUE(readBytes(port, 1).empty());
    EXPECT_EQ(port.error, platform::READ_FAILED) << "the program sees the cable pulled";
    struct stat gone {};
    EXPECT_NE(::lstat(link.c_str(), &gone), 0) << "no port to open while unplugged";
    EXPECT_EQ(openPort(link).error, platform::COULD_NOT_OPEN_DEVICE);

    simulator.signal(SIGUSR2);
    EXPECT_FALSE(simulator.readLine().empty()) << "the new terminal's path";
    Uart again = openPort(link);
    ASSERT_TRUE(again.isOpen()) << platform::uartErrorName(again.error);
    writeFrame(again, readDeviceType);
    EXPECT_EQ(readBytes(again, 7), withCrc({0x01, 0x03, 0x02, 0x00, 0x52}));
    again.close();
    // The test waits for "(port closed)" to reach the log before stopping, so the entry is there
    // when the log is read below.
    EXPECT_TRUE(fileGains(log, "(port closed)")) << "closing the port is noted";
    ASSERT_EQ(simulator.stop(SIGTERM), 0);

    const std::string text = fileText(log);
    const auto pulled = text.find("(cable pulled)");
    const auto plugged = text.find("(cable plugged in)");
    EXPECT_NE(pulled, std::string::npos) << text;
    EXPECT_NE(plugged, std::string::npos) << text;
    EXPECT_LT(pulled, plugged);
    EXPECT_NE(text.find("(port closed)", plugged), std::string::npos) << text;
    ::unlink(log.c_str());
}

TEST(OndrixSim, FaultRateCorruptsSomeAnswersAndTheLogSaysWhich) {
    const std::string log = ::testing::TempDir() + "ondrix-sim-rate-" + std::to_string(::getpid());
    ::unlink(log.c_str());
    // The fault is given to about one answer in four, and seed 3 fixes which ones.
    Simulator simulator({"--fault", "corrupt", "--fault-rate", "4", "--seed", "3", "--log", log});
    Uart port = openPort(simulator.readLine());
    ASSERT_TRUE(port.isOpen());
    int bad = 0;
    for (int i = 0; i < 40; ++i) {
        writeFrame(port, readDeviceType);
        const Bytes answer = readBytes(port, 7);
        // Corrupt answers keep their length, so 7 bytes come back every time and only the CRC
        // tells them apart.
        ASSERT_EQ(answer.size(), 7U);
        bad += crcMatches(answer) ? 0 : 1;
    }
    ASSERT_EQ(simulator.stop(SIGTERM), 0);
    EXPECT_GT(bad, 0);
    EXPECT_LT(bad, 40);
    const std::string text = fileText(log);
    int marked = 0;
    for (auto at = text.find("(answer, corrupt fault)"); at != std::string::npos;
         at = text.find("(answer, corrupt fault)", at + 1)) {
        ++marked;
    }
    // Each answer that fails the CRC check must match exactly one "(answer, corrupt fault)" mark
    // in the log.
    EXPECT_EQ(marked, bad) << text;
    ::unlink(log.c_str());
}

// Plugged back in with --plug-texts, the device answers with the file's texts: another unit at
// the same name. Lines that name no text are left out; before the first plug-in nothing changes.
TEST(OndrixSim, PlugTextsGiveTheUnitPluggedInItsIdentification) {
    const std::string base = ::testing::TempDir() + "ondrix-sim-plug-" + std::to_string(::getpid());
    const std::string texts = base + ".texts";
    const std::string state = base + ".state";
    // The lines starting 3 and 2 are expected in the state below; the other two lines must not
    // change it.
    std::ofstream(texts) << "3 SN-REPLUGGED-42\n2 V9.9.9\n7 not a text\nno index\n";
    ::unlink(state.c_str());
    const std::string link = base + ".link";
    Simulator simulator({"--plug-texts", texts, "--state", state, "--link", link});
    ASSERT_FALSE(simulator.readLine().empty());
    // The old state file is removed first, so the file found afterwards is the one this SIGUSR1
    // wrote.
    const auto stateNow = [&] {
        ::unlink(state.c_str());
        simulator.signal(SIGUSR1);
        return appears(state) ? fileText(state) : std::string();
    };
    const std::string before = stateNow();
    EXPECT_EQ(before.find("SN-REPLUGGED-42"), std::string::npos) << before;

    // One signal at a time: two sent at once may arrive as one.
    simulator.signal(SIGUSR2);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    struct stat found {};
    // Waits up to 5 s for the link to vanish, which shows the first SIGUSR2 was handled before the
    // second is sent.
    while (::lstat(link.c_str(), &found) == 0 && std::chrono::steady_clock::now() < end) {
        ::poll(nullptr, 0, 10);
    }
    ASSERT_NE(::lstat(link.c_str(), &found), 0) << "the cable is out";
    simulator.signal(SIGUSR2);
    ASSERT_FALSE(simulator.readLine().empty()) << "plugged in on a new terminal";
    const std::string after = stateNow();
    EXPECT_NE(after.find("text 3 SN-REPLUGGED-42\n"), std::string::npos) << after;
    EXPECT_NE(after.find("text 2 V9.9.9\n"), std::string::npos) << after;
    // Text 0 keeps the value it had before the plug-in because the file does not name it.
    EXPECT_NE(after.find("text 0 " + std::string("Quarn Energy Systems") + "\n"), std::string::npos)
        << "texts the file does not name stay: " << after;
    ASSERT_EQ(simulator.stop(SIGTERM), 0);
    ::unlink(texts.c_str());
    ::unlink(state.c_str());
}
