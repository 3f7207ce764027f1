// The link over the network port: the program's port (platform::Port with a tcp:// name) on a
// loopback connection whose far end is the simulated device behind the simulator's TCP shaper
// (tcp_shaper.hpp), all on the virtual clock. Every segment the shaper lets go is in the
// port's socket before the link's next step, so the pauses and cuts are exactly the table's.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/port.hpp"
#include "protocol/link.hpp"
#include "protocol/response_decoder.hpp"
#include "simulator/device.hpp"
#include "simulator/tcp_shaper.hpp"

using namespace quarn;
using namespace quarn::protocol;
using simulator::TcpShape;

namespace {

// A listening loopback socket on a port the system picks.
struct Listener {
    int fd = -1;
    std::uint16_t port = 0;
    Listener() {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 4) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) != 0) {
            ADD_FAILURE() << "no loopback listener: " << std::strerror(errno);
        }
        port = ntohs(a.sin_port);
    }
    ~Listener() { ::close(fd); }
    std::string name() const { return "tcp://127.0.0.1:" + std::to_string(port); }
    // Waits (up to a second of real time) for the port's connection.
    int accept() const {
        pollfd watch{fd, POLLIN, 0};
        if (::poll(&watch, 1, 1000) != 1) {
            return -1;
        }
        const int server = ::accept4(fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        const int on = 1; // each segment leaves when written, as a device server sends it
        ::setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        return server;
    }
};

// Waits in real time (bounded) until `done`: the kernel moving loopback bytes, never the
// protocol's time.
template <class Done>
bool settle(Done done) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit) {
            return false;
        }
        ::usleep(50);
    }
    return true;
}

struct Records final : ExchangeObserver {
    std::vector<ExchangeRecord> all;
    void recorded(const ExchangeRecord& r) override { all.push_back(r); }
    int count(ExchangeOutcome o) const {
        int n = 0;
        for (const ExchangeRecord& r : all) {
            n += r.outcome == o ? 1 : 0;
        }
        return n;
    }
};

// The link, the port, the shaper and the device: one network line on the virtual clock.
class NetworkLine {
public:
    static constexpr std::int64_t start = 1'000'000'000;

    explicit NetworkLine(const TcpShape& shape, std::int64_t allowance = defaultNetworkAllowance)
        : device(simulator::Config{.type = simulator::DeviceType::Wind, .byteMicros = 0}, start),
          shaper(shape) {
        device.inverter().setText(0, "first text of thirty-two chars..");
        device.inverter().setText(1, "second text, as long as the 1st.");
        device.inverter().setText(3, "third text, of the same length..");
        connect();
        link.observer = &records;
        link.answerAllowance = allowance;
    }
    ~NetworkLine() { ::close(server); }

    void connect() {
        port = platform::Port::open(listener.name(), 15, 2, 3, 0);
        ::close(server);
        server = listener.accept();
        ASSERT_GE(server, 0);
        ASSERT_TRUE(port.isOpen());
        serverGot = 0;
        serverSent = 0;
    }

    // The far end: the request bytes the port sent reach the device, the device's answer goes
    // to the shaper, the segments due are written and are in the port's socket on return.
    void pump() {
        ASSERT_TRUE(settle([&] {
            std::uint8_t bytes[512];
            const ssize_t n = ::recv(server, bytes, sizeof bytes, 0);
            for (ssize_t i = 0; i < n; ++i) {
                device.receive(bytes[i], now);
            }
            serverGot += n > 0 ? static_cast<std::uint64_t>(n) : 0;
            return !port.isOpen() || serverGot >= port.network().bytesSent();
        }));
        device.advance(now);
        std::vector<std::uint8_t> answer;
        while (const auto b = device.transmit(now)) {
            answer.push_back(*b);
        }
        if (!answer.empty()) {
            shaper.answer(answer, now);
        }
        while (const simulator::Segment* s = shaper.next(now)) {
            ASSERT_EQ(::send(server, s->bytes.data(), s->size, MSG_NOSIGNAL),
                      static_cast<ssize_t>(s->size));
            serverSent += s->size;
        }
        ASSERT_TRUE(settle([&] { return !port.isOpen() || arrived() == serverSent; }));
    }

    // Bytes sent by the far end that the port has taken or can take at once.
    std::uint64_t arrived() const {
        int waiting = 0;
        ::ioctl(port.readableDescriptor(), FIONREAD, &waiting);
        return port.network().bytesReceived() + static_cast<std::uint64_t>(waiting);
    }

    LinkResult step() {
        pump();
        const std::uint64_t before = port.network().bytesReceived() - port.network().buffered();
        const LinkResult r = link.step(now, 1);
        const std::uint64_t after = port.network().bytesReceived() - port.network().buffered();
        // The next moment anything can happen: a byte left to read, the link's own timers,
        // the device's turnaround, the shaper's next segment.
        std::int64_t due = std::min({link.nextDue(1), device.nextEventTime(), shaper.nextDue()});
        if (after > before || after < serverSent || serverGot < port.network().bytesSent()) {
            due = now; // bytes wait in the port, or on their way to the device
        }
        now = std::clamp(due, now + 10, now + 1'000'000); // at most a second at a time
        return r;
    }

    // Submits `request` and steps until its answer or failure (at most ten virtual seconds).
    LinkResult exchange(const Request& request) {
        link.submit(request);
        const std::int64_t limit = now + 10'000'000;
        while (now < limit) {
            const LinkResult r = step();
            if (r.failed || !r.response.isEmpty()) {
                return r;
            }
        }
        ADD_FAILURE() << "no outcome";
        return {};
    }
    void idle(std::int64_t micros) {
        const std::int64_t until = now + micros;
        while (now < until) {
            step();
        }
    }

    Listener listener;
    simulator::Device device;
    simulator::TcpShaper shaper;
    platform::Port port;
    Records records;
    Link link{&port, [this] { ++portFailures; }};
    int server = -1;
    std::uint64_t serverGot = 0;
    std::uint64_t serverSent = 0;
    std::int64_t now = start;
    int portFailures = 0;
};

// The answers these requests get do not change while a test runs.
const Request textRequest = Request::read(0);                              // 37 bytes
const Request typeRequest = Request::read(38);                             // 7 bytes
const Request countersRequest = Request(RequestType::ReadError, 0);        // the longest
const Request factoryRequest = Request(RequestType::ReadFactoryValues, 0); // 17 bytes

// The answer in one piece, from a line of its own.
Response reference(const Request& request) {
    NetworkLine line(TcpShape{});
    return line.exchange(request).response;
}

void expectNoFalseOutcome(const Records& records) {
    EXPECT_EQ(records.count(ExchangeOutcome::BadCrc), 0);
    EXPECT_EQ(records.count(ExchangeOutcome::AnswerGap), 0);
    EXPECT_EQ(records.count(ExchangeOutcome::NoAnswer), 0);
    EXPECT_EQ(records.count(ExchangeOutcome::WrongAddress), 0);
    EXPECT_EQ(records.count(ExchangeOutcome::BadLayout), 0);
}

} // namespace

TEST(NetworkLine, EveryAnswerShapeGivesTheRightValue) {
    struct Case {
        const char* what;
        TcpShape shape;
        Request request;
    };
    const Case cases[] = {
        {"one piece", {}, countersRequest},
        {"one piece, text", {}, textRequest},
        {"a byte at a time, 30 ms apart",
         {.pieceBytes = 1, .pauseMin = 30000, .pauseMax = 30000},
         typeRequest},
        {"a byte at a time, 30 ms apart, six data bytes",
         {.pieceBytes = 1, .pauseMin = 30000, .pauseMax = 30000},
         Request::read(24)},
        {"pieces of 10 bytes, 100 ms apart",
         {.pieceBytes = 10, .pauseMin = 100000, .pauseMax = 100000},
         textRequest},
        {"late by 400 ms", {.jitter = 400000, .seed = 7}, factoryRequest},
        {"two answers in one segment", {.join = true}, textRequest},
        {"two answers in one segment, cut in three",
         {.pieceBytes = 25, .pauseMin = 20000, .pauseMax = 20000, .join = true},
         countersRequest},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Response expected = reference(c.request);
        ASSERT_FALSE(expected.isEmpty());
        NetworkLine line(c.shape);
        for (int round = 0; round < 3; ++round) {
            const LinkResult r = line.exchange(c.request);
            EXPECT_FALSE(r.failed);
            EXPECT_EQ(r.response, expected);
            line.idle(100000);
        }
        expectNoFalseOutcome(line.records);
        EXPECT_EQ(line.records.count(ExchangeOutcome::Answered), 3);
        EXPECT_EQ(line.portFailures, 0);
    }
}

TEST(NetworkLine, AnAnswerCutAtAnyByteGivesTheRightValue) {
    const Response expected = reference(countersRequest);
    ASSERT_FALSE(expected.isEmpty());
    NetworkLine plain(TcpShape{});
    plain.exchange(countersRequest);
    const std::size_t length = plain.records.all.at(0).answerLength;
    ASSERT_GE(length, 40u); // the longest answer the device gives
    for (std::size_t cut = 1; cut < length; ++cut) {
        SCOPED_TRACE("cut after byte " + std::to_string(cut));
        NetworkLine line({.cutAt = cut, .pauseMin = 200000, .pauseMax = 200000});
        const LinkResult r = line.exchange(countersRequest);
        EXPECT_EQ(r.response, expected);
        expectNoFalseOutcome(line.records);
    }
}

TEST(NetworkLine, GarbageIsNeverTakenForAnAnswer) {
    const Response expected = reference(typeRequest);
    // Garbage in front of the answer, in its segment: the answer does not begin with the
    // device address, so no value comes from it (as on the line); the next exchange, whose
    // answer is clean, gives the right value.
    NetworkLine line({.garbage = 3});
    const LinkResult spoiled = line.exchange(typeRequest);
    EXPECT_TRUE(spoiled.failed);
    EXPECT_TRUE(spoiled.response.isEmpty());
    EXPECT_EQ(line.records.count(ExchangeOutcome::WrongAddress), 1);
    EXPECT_EQ(line.records.count(ExchangeOutcome::BadCrc), 0);

    // Garbage in a segment of its own between two exchanges is dropped as stray bytes.
    NetworkLine clean(TcpShape{});
    clean.exchange(typeRequest);
    const std::uint8_t noise[] = {0x55, 0xAA, 0x00, 0x03};
    ASSERT_EQ(::send(clean.server, noise, sizeof noise, 0), 4);
    clean.serverSent += sizeof noise;
    clean.idle(10000);
    const LinkResult after = clean.exchange(typeRequest);
    EXPECT_EQ(after.response, expected);
    EXPECT_EQ(clean.records.count(ExchangeOutcome::StrayBytes), 1);
    expectNoFalseOutcome(clean.records);
}

// 10,000 exchanges through a device server that cuts the answers and makes them up to 300 ms
// late; the allowance is set below the longest delay so that some answers come late.
TEST(NetworkLine, NoValueIsCreditedToAnotherRequestThroughAJitteringServer) {
    NetworkLine line(
        {.randomCuts = 3, .pauseMin = 0, .pauseMax = 20000, .jitter = 300000, .seed = 12345},
        100000);
    const std::string texts[] = {"first text of thirty-two chars..",
                                 "second text, as long as the 1st.", "",
                                 "third text, of the same length.."};
    const std::uint8_t indices[] = {0, 1, 3};
    int answered = 0;
    int failed = 0;
    int wrong = 0;
    const int exchanges = std::getenv("NET_N") ? std::atoi(std::getenv("NET_N")) : 10000;
    for (int i = 0; i < exchanges; ++i) {
        const std::uint8_t index = indices[i % 3];
        const LinkResult r = line.exchange(Request::read(index));
        if (!r.response.isEmpty()) {
            ++answered;
            wrong += textOf(r.response).data() == texts[index] ? 0 : 1;
        } else {
            ++failed;
        }
    }
    line.idle(1'000'000); // the last late answer, if any, comes in
    line.link.flushStray();
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(answered + failed, exchanges);
    EXPECT_GT(failed, 0) << "the jitter should make some answers late";
    EXPECT_GT(answered, exchanges / 3); // about half the answers are in time
    // Every missed answer came later and was recorded as late, none as a bad answer.
    const int missed = line.records.count(ExchangeOutcome::NoAnswer) +
                       line.records.count(ExchangeOutcome::AnswerGap);
    EXPECT_EQ(missed, failed);
    EXPECT_EQ(line.records.count(ExchangeOutcome::LateAnswer), missed);
    EXPECT_EQ(line.records.count(ExchangeOutcome::BadCrc), 0);
    EXPECT_EQ(line.records.count(ExchangeOutcome::WrongAddress), 0);
    EXPECT_EQ(line.records.count(ExchangeOutcome::StrayBytes), 0);
}

TEST(NetworkLine, ADroppedConnectionIsAPortFailureAndConnectsAgain) {
    NetworkLine line(TcpShape{});
    const Response expected = line.exchange(typeRequest).response;
    ASSERT_FALSE(expected.isEmpty());
    ::shutdown(line.server, SHUT_RDWR);
    const LinkResult r = line.exchange(typeRequest);
    EXPECT_TRUE(r.failed);
    EXPECT_FALSE(line.port.isOpen());
    EXPECT_EQ(line.port.error, platform::READ_FAILED);
    EXPECT_EQ(line.portFailures, 1);
    EXPECT_EQ(line.records.count(ExchangeOutcome::PortFailure), 1);

    // Connect again: the device server accepts once more and answers.
    line.link.reset();
    line.connect();
    line.link.portWasReady = false;
    EXPECT_EQ(line.exchange(typeRequest).response, expected);
}

TEST(NetworkPort, ARefusedConnectionFailsThePortAndSaysSo) {
    int port = 0;
    {
        Listener closed; // a port nobody listens on once it is closed
        port = closed.port;
    }
    platform::Port p = platform::Port::open("tcp://127.0.0.1:" + std::to_string(port), 15, 2, 3, 0);
    ASSERT_TRUE(p.isOpen()); // connecting does not wait
    ASSERT_TRUE(settle([&] { return !p.stillOpening(); }));
    EXPECT_FALSE(p.isOpen());
    EXPECT_EQ(p.error, platform::COULD_NOT_OPEN_DEVICE);
    EXPECT_STREQ(p.problem(), "connection refused");
}

namespace {

// A lookup in place of the system's that knows one name: the loopback listener's.
std::uint16_t loopbackPort = 0;
platform::HostAddresses lookUpOneName(const platform::NetworkAddress& address) {
    platform::HostAddresses out;
    if (address.host != "device-server.example") {
        out.problem = "host name not found";
        return out;
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(loopbackPort);
    std::memcpy(out.found[0].bytes.data(), &a, sizeof a);
    out.found[0].size = sizeof a;
    out.count = 1;
    return out;
}

} // namespace

TEST(NetworkPort, AHostNameIsLookedUpAsidePortAndTheCauseOfAFailureNamed) {
    Listener listener;
    loopbackPort = listener.port;
    const std::string port = ":" + std::to_string(listener.port);

    platform::Port found =
        platform::Port::open("tcp://device-server.example" + port, 15, 2, 3, 0, lookUpOneName);
    ASSERT_TRUE(found.isOpen());
    ASSERT_TRUE(settle([&] { return !found.stillOpening(); }));
    EXPECT_TRUE(found.isOpen());
    EXPECT_TRUE(found.network().connected());
    EXPECT_STREQ(found.problem(), "");
    EXPECT_GE(listener.accept(), 0);

    platform::Port unknown =
        platform::Port::open("tcp://no-such-host.invalid" + port, 15, 2, 3, 0, lookUpOneName);
    ASSERT_TRUE(settle([&] { return !unknown.stillOpening(); }));
    EXPECT_FALSE(unknown.isOpen());
    EXPECT_EQ(unknown.error, platform::COULD_NOT_OPEN_DEVICE);
    EXPECT_STREQ(unknown.problem(), "host name not found");
}

TEST(NetworkPort, MalformedAddressesAreRefusedWithWhatIsWrong) {
    struct Case {
        const char* name;
        const char* problem; // null: valid
        const char* host;
        std::uint16_t port;
    };
    const Case cases[] = {
        {"tcp://192.168.1.20:4001", nullptr, "192.168.1.20", 4001},
        {"tcp://gateway.local:502", nullptr, "gateway.local", 502},
        {"tcp://[::1]:4001", nullptr, "::1", 4001},
        {"tcp://h:65535", nullptr, "h", 65535},
        // The scheme in any case, as URL schemes are; blanks of a paste around the address.
        {"TCP://gateway.local:502", nullptr, "gateway.local", 502},
        {"Tcp://10.0.0.7:1", nullptr, "10.0.0.7", 1},
        {"tcp://192.168.1.20:4001 ", nullptr, "192.168.1.20", 4001},
        {" \ttcp://192.168.1.20:4001\r\n", nullptr, "192.168.1.20", 4001},
        {"tcp://", "no host and port after tcp://", "", 0},
        {"tcp://host", "no port number after the host", "", 0},
        {"tcp://host:", "no port number after the host", "", 0},
        {"tcp://[::1]", "no port number after the host", "", 0},
        {"tcp://:4001", "no host before the port", "", 0},
        {"tcp://[]:4001", "no host before the port", "", 0},
        {"tcp://127.0.0.1:99999", "port number not in 1..65535", "", 0},
        {"tcp://host:0", "port number not in 1..65535", "", 0},
        {"tcp://host:65536", "port number not in 1..65535", "", 0},
        {"tcp://host:99999999999999999999", "port number not in 1..65535", "", 0},
        {"tcp://host:12ab", "the port is not a number", "", 0},
        {"tcp://host:-1", "the port is not a number", "", 0},
        {"tcp://host:+1", "the port is not a number", "", 0},
        {"tcp://host:4711/", "no path allowed after the address", "", 0},
        {"tcp://host:4711/status", "no path allowed after the address", "", 0},
        {"tcp://host/x:4711", "no path allowed after the address", "", 0},
        {"tcp://host :4001", "a blank inside the address", "", 0},
        {"tcp://host: 4001", "a blank inside the address", "", 0},
        {"tcp://::1:4001", "an IPv6 address goes in [ ]", "", 0},
        {"tcp://[::1:4001", "no ] after the IPv6 address", "", 0},
        {"tcp://[::1]4001", "no : between the host and port", "", 0},
        {"COM1", "not a tcp:// address", "", 0},
        {"/dev/ttyUSB0", "not a tcp:// address", "", 0},
        {"tcp:/host:1", "not a tcp:// address", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const platform::NetworkPortName parsed = platform::parseNetworkPortName(c.name);
        if (c.problem == nullptr) {
            EXPECT_EQ(parsed.problem, nullptr) << (parsed.problem ? parsed.problem : "");
            EXPECT_EQ(parsed.address.host, c.host);
            EXPECT_EQ(parsed.address.port, c.port);
            continue;
        }
        ASSERT_NE(parsed.problem, nullptr);
        EXPECT_STREQ(parsed.problem, c.problem);
        if (!platform::isNetworkPortName(c.name)) {
            continue;
        }
        // Refused by the port before anything is opened: no lookup, no connect.
        platform::Port bad = platform::Port::open(c.name, 15, 2, 3, 0, lookUpOneName);
        EXPECT_FALSE(bad.isOpen());
        EXPECT_FALSE(bad.stillOpening());
        EXPECT_EQ(bad.error, platform::COULD_NOT_OPEN_DEVICE);
        EXPECT_STREQ(bad.problem(), c.problem);
    }
}
