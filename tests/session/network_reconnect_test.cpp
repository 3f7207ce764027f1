// The session reconnecting by itself through a serial device server: the program's own network
// port (platform::Port with a tcp:// name) on loopback sockets, the far end a small device
// server in this test with the simulated inverter behind it, the session on the virtual clock.
// The server drops the connection and then accepts again at once, after a reboot of some
// seconds (nobody listens: every connect is refused), or after holding the connection unaccepted
// for a while. For each: the session polls again, values back, within 5 s of the server
// accepting again, and says what happened in its events and in the events file beside the log.
//
// Real time enters only where the kernel moves loopback bytes: after each pass the test waits
// (bounded) until what one side wrote is in the other side's socket, so the virtual moments do
// not depend on how loaded the machine is.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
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
#include "polling/link_events.hpp"
#include "polling/live_values.hpp"
#include "protocol/register_map.hpp"
#include "records/event_log.hpp"
#include "session/device.hpp"
#include "session/session.hpp"
#include "simulator/device.hpp"
#include "support/virtual_time.hpp"

using namespace quarn;
using polling::LinkEvent;
using polling::SessionState;
using test::VirtualTime;

namespace {

constexpr std::int64_t second = 1'000'000;
constexpr std::int64_t logInterval = 3 * second;
constexpr const char* eventsFile = "network.events.csv";

std::vector<std::string> eventFileLines;
std::vector<std::int64_t> csvLineMoments;
std::vector<std::string> csvLines;

polling::WriteResult keepLine(const std::string& path, bool, std::string_view text) {
    if (path == eventsFile) {
        if (text != polling::eventsHeader) {
            eventFileLines.emplace_back(text);
        }
    } else {
        csvLineMoments.push_back(VirtualTime::micros);
        csvLines.emplace_back(text);
    }
    return polling::WriteResult{};
}

// Waits in real time (at most two seconds) until `done`: the kernel moving loopback bytes,
// never the protocol's time.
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

// The device server: a loopback TCP port in raw mode with the simulated inverter behind it, one
// client at a time. It can drop its client, stop listening (a reboot: connects are refused),
// listen again on the same port number, and leave connections unaccepted.
class DeviceServer {
public:
    explicit DeviceServer(simulator::Device& d) : device(d) { listen(); }
    ~DeviceServer() {
        drop();
        stopListening();
    }

    void listen() {
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        const int on = 1;
        ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        socklen_t size = sizeof a;
        if (::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(listener, 4) != 0 ||
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &size) != 0) {
            ADD_FAILURE() << "no loopback listener: " << std::strerror(errno);
        }
        port = ntohs(a.sin_port);
    }
    void stopListening() {
        if (listener >= 0) {
            ::close(listener);
            listener = -1;
        }
    }
    void drop() {
        if (client >= 0) {
            ::close(client);
            client = -1;
        }
    }
    std::string name() const { return "tcp://127.0.0.1:" + std::to_string(port); }

    // The far end's part of one pass, after the session's: takes a connection waiting (when
    // accepting), gives the request bytes the port sent to the device and sends the device's
    // answer bytes, each side's bytes in the other's socket on return.
    void serve(const platform::Port& p, std::int64_t now) {
        const bool portConnecting = p.isOpen() && p.isNetwork();
        if (listener >= 0 && accepting && client < 0 && portConnecting) {
            pollfd watch{listener, POLLIN, 0};
            settle([&] { return ::poll(&watch, 1, 0) == 1; });
            // The newest connection is the port's; older ones queued meanwhile are let go.
            for (int c;
                 (c = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0;) {
                drop();
                client = c;
            }
            if (client >= 0) {
                const int on = 1;
                ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                ++accepted;
                acceptedAt = now;
                got = 0;
                device.restoreLine();
                device.discardDue(now);
            }
        }
        if (client < 0) {
            return;
        }
        const bool paired = p.isOpen() && p.network().connected();
        settle([&] {
            std::uint8_t bytes[512];
            const ssize_t n = ::recv(client, bytes, sizeof bytes, 0);
            if (n == 0) {
                drop(); // the port closed its end
                return true;
            }
            for (ssize_t i = 0; i < n; ++i) {
                device.receive(bytes[i], now);
            }
            got += n > 0 ? static_cast<std::uint64_t>(n) : 0;
            return !paired || got >= p.network().bytesSent();
        });
        device.advance(now);
        std::vector<std::uint8_t> answer;
        while (const auto b = device.transmit(now)) {
            answer.push_back(*b);
        }
        if (client < 0 || answer.empty()) {
            return;
        }
        const std::uint64_t before = paired ? arrived(p) : 0;
        if (::send(client, answer.data(), answer.size(), MSG_NOSIGNAL) < 0) {
            drop();
            return;
        }
        if (paired) {
            EXPECT_TRUE(settle([&] { return !p.isOpen() || arrived(p) >= before + answer.size(); }))
                << "the answer did not reach the port";
        }
    }

    // Bytes the port has taken or can take at once.
    static std::uint64_t arrived(const platform::Port& p) {
        int waiting = 0;
        ::ioctl(p.readableDescriptor(), FIONREAD, &waiting);
        return p.network().bytesReceived() + static_cast<std::uint64_t>(waiting);
    }

    simulator::Device& device;
    int listener = -1;
    int client = -1;
    std::uint16_t port = 0; // 0 until the first listen: the system picks one
    bool accepting = true;  // false: connections wait in the listener's queue
    int accepted = 0;
    std::int64_t acceptedAt = 0;
    std::uint64_t got = 0; // request bytes received on this connection
};

struct Reported {
    LinkEvent event;
    std::string detail;
    std::int64_t at;
};

// A request the device heard: the register index of a read (0x03), -1 for any other.
struct Heard {
    std::int64_t at;
    int readIndex;
    bool answered = false;
};

// The cases of the table below drive the fixture from outside, so its parts are public.
class NetworkReconnect : public ::testing::Test {
public:
    NetworkReconnect() : device({}, VirtualTime::micros), server(device) {
        eventFileLines.clear();
        csvLineMoments.clear();
        session.reconnect = true;
        session.linkEvent = [this](LinkEvent e, std::string_view detail, std::int64_t) {
            events.push_back({e, std::string(detail), VirtualTime::micros});
        };
        device.setFrameLog([this](const simulator::FrameEvent& e) {
            if (e.kind == simulator::FrameKind::Request) {
                const bool read = e.bytes.size() >= 4 && e.bytes[1] == 0x03;
                const auto address = static_cast<std::uint16_t>(e.bytes[2] << 8 | e.bytes[3]);
                heard.push_back({e.time, read ? protocol::registerIndex(address) : -1});
            } else if (e.kind == simulator::FrameKind::Answer && !heard.empty()) {
                heard.back().answered = true;
            }
        });
        polling::applyRefreshPeriods(session.registerCache, logInterval, logInterval);
    }

    // One pass and the far end's part; the next pass 0.1 ms later while the port is open (bytes
    // cross), else at the session's next moment, as the program's wait does.
    void pass() {
        session.pass(VirtualTime::micros, VirtualTime::wallNow() / 1000);
        server.serve(static_cast<const platform::Port&>(session.port()), VirtualTime::micros);
        std::int64_t step = 100;
        if (!session.port().isOpen()) {
            const std::int64_t due = session.nextDue();
            step = due <= VirtualTime::micros
                       ? 100
                       : std::clamp<std::int64_t>(due - VirtualTime::micros, 100, second);
        }
        VirtualTime::advance(step);
    }
    bool runUntil(const std::function<bool()>& done, std::int64_t micros) {
        const std::int64_t end = VirtualTime::micros + micros;
        while (!done() && VirtualTime::micros <= end) {
            pass();
        }
        return done();
    }
    void runFor(std::int64_t micros) {
        runUntil([] { return false; }, micros);
    }
    bool connected() const { return session.state() == SessionState::Connected; }

    void connectAndLog() {
        ASSERT_TRUE(session.connect(server.name(), "1", false));
        ASSERT_TRUE(runUntil([&] { return connected(); }, 5 * second));
        ASSERT_TRUE(runUntil([&] { return session.device.loggedValuesShown(); }, 10 * second));
        polling::CsvLogStart how;
        how.path = "network.csv";
        how.intervalMicros = logInterval;
        how.wallMicros = VirtualTime::wallNow() / 1000;
        ASSERT_EQ(session.device.csvLogger.start(how), polling::CsvStart::Started);
        runFor(2 * logInterval);
        ASSERT_GE(csvLineMoments.size(), 2U);
    }

    std::vector<LinkEvent> eventKinds() const {
        std::vector<LinkEvent> kinds;
        for (const Reported& r : events) {
            kinds.push_back(r.event);
        }
        return kinds;
    }
    const Reported* firstOf(LinkEvent e) const {
        const auto found = std::find_if(events.begin(), events.end(),
                                        [e](const Reported& r) { return r.event == e; });
        return found == events.end() ? nullptr : &*found;
    }
    // The register indices of the reads the device answered from `since` on, in order.
    std::vector<const Heard*> answeredReadsSince(std::int64_t since) const {
        std::vector<const Heard*> reads;
        for (const Heard& h : heard) {
            if (h.at >= since && h.answered && h.readIndex >= 0) {
                reads.push_back(&h);
            }
        }
        return reads;
    }

    simulator::Device device;
    DeviceServer server;
    polling::Session session{platform::portsOf<platform::Port>(), keepLine};
    std::vector<Reported> events;
    std::vector<Heard> heard;
};

// The identification, then the version, before any client's read.
const std::vector<int> identificationThenVersion = {0, 1, 3, 2};

struct OutageCase {
    const char* name;
    // Takes the device server away and brings it back; returns the moment from which it
    // accepts again.
    std::function<std::int64_t(NetworkReconnect&)> outage;
};

TEST_F(NetworkReconnect, PollingIsBackWithinFiveSecondsOfTheServerAcceptingAgain) {
    const auto rebootFor = [](std::int64_t micros) {
        return [micros](NetworkReconnect& t) {
            t.server.drop();
            t.server.stopListening(); // every connect is refused meanwhile
            t.runFor(micros);
            t.server.listen();
            return VirtualTime::micros;
        };
    };
    const OutageCase cases[] = {
        {"dropped, accepted again at once",
         [](NetworkReconnect& t) {
             t.server.drop();
             return VirtualTime::micros;
         }},
        {"dropped, a reboot of 3 s", rebootFor(3 * second)},
        {"dropped, a reboot of 40 s", rebootFor(40 * second)},
        {"dropped, connections held unaccepted for 3 s",
         [](NetworkReconnect& t) {
             t.server.accepting = false;
             t.server.drop();
             t.runFor(3 * second);
             t.server.accepting = true;
             return VirtualTime::micros;
         }},
    };
    for (const OutageCase& c : cases) {
        SCOPED_TRACE(c.name);
        session.disconnect();
        pass(); // Disconnected goes out
        server.drop();
        events.clear();
        heard.clear();
        eventFileLines.clear();
        csvLines.clear();
        ASSERT_NO_FATAL_FAILURE(connectAndLog());
        ASSERT_EQ(eventKinds(),
                  (std::vector<LinkEvent>{LinkEvent::Connected, LinkEvent::DeviceIdentified}));
        const std::string identifiedAtConnect = events[1].detail;
        events.clear();
        eventFileLines.clear();
        const int acceptedBefore = server.accepted;

        const std::int64_t outageStart = VirtualTime::micros;
        const std::int64_t back = c.outage(*this);
        const bool polling = runUntil(
            [&] {
                return connected() && firstOf(LinkEvent::LoggingResumed) != nullptr &&
                       session.device.loggedValuesShown() &&
                       answeredReadsSince(back).size() > identificationThenVersion.size();
            },
            30 * second);
        const std::int64_t recovered = VirtualTime::micros;
        ASSERT_TRUE(polling) << "no polling within 30 s of the server accepting again";
        ASSERT_GT(server.accepted, acceptedBefore);
        const std::int64_t acceptedAt = server.acceptedAt;
        EXPECT_GE(acceptedAt, back);
        const std::vector<const Heard*> reads = answeredReadsSince(back);
        ASSERT_GT(reads.size(), identificationThenVersion.size());
        // A request that waited in the unaccepted connection reaches the device late, together
        // with the first one's repeat; its answer is dropped by the link as late.
        std::size_t first = 0;
        while (first + 1 < reads.size() && reads[first + 1]->readIndex == 0) {
            ++first;
        }
        ASSERT_GT(reads.size(), first + identificationThenVersion.size());
        const Heard& firstClientRead = *reads[first + identificationThenVersion.size()];
        std::printf("[ %s ] from accepting again: connection accepted %.3f s, first client read "
                    "%.3f s, every value back and logging resumed %.3f s\n",
                    c.name, static_cast<double>(acceptedAt - back) / 1e6,
                    static_cast<double>(firstClientRead.at - back) / 1e6,
                    static_cast<double>(recovered - back) / 1e6);
        EXPECT_LE(recovered - back, 5 * second) << "polling back within 5 s of accepting again";
        // After the return: the identification and the version first, then the clients' reads.
        for (std::size_t i = 0; i < identificationThenVersion.size(); ++i) {
            EXPECT_EQ(reads[first + i]->readIndex, identificationThenVersion[i]) << "read " << i;
        }
        EXPECT_LE(first, 1U) << "at most one request waited for the connection to be accepted";

        // The events, each once: the loss with its outcome, the attempt, the same unit, the log.
        EXPECT_EQ(eventKinds(),
                  (std::vector<LinkEvent>{LinkEvent::LinkLost, LinkEvent::Reconnecting,
                                          LinkEvent::DeviceIdentified, LinkEvent::LoggingResumed}));
        ASSERT_EQ(events.size(), 4U);
        EXPECT_EQ(events[0].detail, "port gone");
        EXPECT_GE(events[0].at, outageStart);
        EXPECT_LE(events[0].at - outageStart, second) << "the dropped connection is noticed";
        EXPECT_EQ(events[1].detail, server.name());
        EXPECT_EQ(events[2].detail, identifiedAtConnect + " | V2.14.3");
        EXPECT_EQ(events[3].detail, "network.csv");
        ASSERT_EQ(eventFileLines.size(), events.size());
        for (std::size_t i = 0; i < events.size(); ++i) {
            const std::string said =
                std::string(polling::linkEventName(events[i].event)) + ";" + events[i].detail;
            EXPECT_NE(eventFileLines[i].find(said), std::string::npos)
                << eventFileLines[i] << " does not say " << said;
        }
        // No CSV line while the link was lost; lines again once it is back.
        const std::int64_t lost = events[0].at;
        const std::int64_t resumed = events[3].at;
        EXPECT_EQ(std::count_if(csvLineMoments.begin(), csvLineMoments.end(),
                                [&](std::int64_t at) { return at > lost && at < resumed; }),
                  0);
        runFor(2 * logInterval);
        EXPECT_GE(std::count_if(csvLineMoments.begin(), csvLineMoments.end(),
                                [&](std::int64_t at) { return at >= resumed; }),
                  2);
        EXPECT_TRUE(connected());
        // Every line, before the drop and after the return, holds every value.
        for (const std::string& line : csvLines) {
            EXPECT_EQ(line.find(";;;"), std::string::npos) << line;
            EXPECT_NE(line.front(), ';') << line;
        }
        session.device.csvLogger.stop(VirtualTime::wallNow() / 1000, "the end of the case");
    }
}

} // namespace
