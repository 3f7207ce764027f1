// The session restoring a lost link by itself, on the virtual clock against the simulated
// inverter with the device's own clients and a CSV log: the port gone for a moment, for half a
// minute and for ten minutes, a device that stops answering, the port back with another unit,
// the user's Disconnect while reconnecting, and the PC's clock set back during the outage. For
// each: what the device hears after the port is back, where the session ends, the events it
// reports and the CSV lines written meanwhile.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "polling/link_events.hpp"
#include "polling/live_values.hpp"
#include "protocol/due.hpp"
#include "protocol/register_map.hpp"
#include "records/event_log.hpp"
#include "session/device.hpp"
#include "session/session.hpp"
#include "simulator/device.hpp"
#include "simulator/registry.hpp"
#include "simulator/simulated_uart.hpp"
#include "support/virtual_time.hpp"

using namespace quarn;
using polling::LinkEvent;
using polling::SessionState;
using test::VirtualTime;
using Port = simulator::SimulatedUart<VirtualTime>;

namespace {

constexpr const char* portName = "SIM-RECONNECT";
constexpr std::int64_t second = 1'000'000;
// The refresh and CSV intervals the program starts with.
constexpr std::int64_t logInterval = 3 * second;

// The CSV lines as the logger hands them over, with the monotonic moment of each.
struct WrittenLine {
    std::int64_t at;
    std::string text;
};
std::vector<WrittenLine> written;

// The lines of the events file beside the log, its header left out.
std::vector<std::string> eventFileLines;

polling::WriteResult keepLine(const std::string& path, bool, std::string_view text) {
    if (path == "reconnect.events.csv") {
        if (text != polling::eventsHeader) {
            eventFileLines.emplace_back(text);
        }
    } else {
        written.push_back({VirtualTime::micros, std::string(text)});
    }
    return polling::WriteResult{};
}

struct Reported {
    LinkEvent event;
    std::string detail;
    std::int64_t wallMicros;
    std::int64_t at; // monotonic, when it was reported
};

// A request the device heard: the register index of a read (0x03), -1 for any other.
struct Heard {
    std::int64_t at;
    int readIndex;
    bool answered = false;
};

// The cases of the table below drive the fixture from outside, so its parts are public.
class Reconnect : public ::testing::Test {
public:
    Reconnect() : device({}, VirtualTime::micros), attachment(portName, device) {
        written.clear();
        session.reconnect = true;
        session.linkEvent = [this](LinkEvent e, std::string_view detail, std::int64_t wall) {
            events.push_back({e, std::string(detail), wall, VirtualTime::micros});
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
    ~Reconnect() override { simulator::detach(portName); }

    // One pass; the next 0.1 ms later while the port is open (bytes cross the wire), else at
    // the session's next moment, as the program's wait does (nothing can arrive).
    void pass() {
        session.pass(VirtualTime::micros, VirtualTime::wallNow() / 1000);
        std::int64_t step = 100;
        if (!session.port().isOpen()) {
            // A moment not later than now (the earliest of all included) means at once.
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

    // Connected, every logged value shown, logging a line a second, and a few lines written.
    void connectAndLog() {
        ASSERT_TRUE(session.connect(portName, "1", false));
        ASSERT_TRUE(runUntil([&] { return connected(); }, 2 * second));
        ASSERT_TRUE(runUntil([&] { return session.device.loggedValuesShown(); }, 10 * second));
        polling::CsvLogStart how;
        how.path = "reconnect.csv";
        how.intervalMicros = logInterval;
        how.wallMicros = VirtualTime::wallNow() / 1000;
        ASSERT_EQ(session.device.csvLogger.start(how), polling::CsvStart::Started);
        runFor(2 * logInterval);
        ASSERT_GE(written.size(), 2U);
    }

    void unplug() { simulator::detach(portName); }
    void plugIn() { simulator::attach(portName, device); }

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
    // The register indices of the reads the device answered from `since` on, the first `count`.
    std::vector<int> answeredReadsSince(std::int64_t since, std::size_t count) const {
        std::vector<int> reads;
        for (const Heard& h : heard) {
            if (h.at >= since && h.answered && reads.size() < count) {
                reads.push_back(h.readIndex);
            }
        }
        return reads;
    }
    std::size_t heardSince(std::int64_t since) const {
        return static_cast<std::size_t>(std::count_if(
            heard.begin(), heard.end(), [&](const Heard& h) { return h.at >= since; }));
    }
    std::vector<WrittenLine> linesBetween(std::int64_t from, std::int64_t to) const {
        std::vector<WrittenLine> lines;
        for (const WrittenLine& l : written) {
            if (l.at >= from && l.at < to) {
                lines.push_back(l);
            }
        }
        return lines;
    }
    static bool hasBlankField(const std::string& line) {
        return line.empty() || line.front() == ';' || line.find(";;;") != std::string::npos;
    }

    simulator::Device device;
    simulator::Attachment attachment;
    polling::Session session{platform::portsOf<Port>(), keepLine};
    std::vector<Reported> events;
    std::vector<Heard> heard;
};

// The identification, the version and then the clients, in this order, as the device hears them.
const std::vector<int> identificationThenVersion = {0, 1, 3, 2};

struct OutageCase {
    const char* name;
    // Takes the link away and gives it back; the moment at which the device could answer
    // again (the port is back, or the device speaks again).
    std::function<std::int64_t(Reconnect&)> outage;
    SessionState endsIn;
    std::vector<LinkEvent> events; // after the identification at Connect
    const char* lostBecause;       // the LinkLost detail
    bool pollsAgain;               // the clients' requests follow the identification
    std::int64_t wallStepped = 0;  // how far the wall clock was set during the outage
};

TEST_F(Reconnect, EveryOutageEndsAsItShould) {
    const auto portGoneFor = [](std::int64_t micros) {
        return [micros](Reconnect& t) {
            t.unplug();
            t.runFor(micros);
            t.plugIn();
            return VirtualTime::micros;
        };
    };
    const std::vector<LinkEvent> restored = {LinkEvent::LinkLost, LinkEvent::Reconnecting,
                                             LinkEvent::DeviceIdentified,
                                             LinkEvent::LoggingResumed};
    const OutageCase cases[] = {
        {"port gone for 1 s", portGoneFor(second), SessionState::Connected, restored, "port gone",
         true},
        {"port gone for 30 s", portGoneFor(30 * second), SessionState::Connected, restored,
         "port gone", true},
        {"port gone for 10 min", portGoneFor(600 * second), SessionState::Connected, restored,
         "port gone", true},
        {"device silent for 15 s",
         [](Reconnect& t) {
             t.device.setFault(simulator::FaultSwitch{.fault = simulator::Fault::NoAnswer});
             t.runFor(15 * second);
             t.device.setFault(simulator::FaultSwitch{});
             return VirtualTime::micros;
         },
         SessionState::Connected, restored, "no answer", true},
        {"the port back with another unit",
         [](Reconnect& t) {
             t.unplug();
             t.runFor(3 * second);
             t.device.inverter().setText(3, "SN-OTHER-0002");
             t.plugIn();
             return VirtualTime::micros;
         },
         SessionState::OtherUnit,
         {LinkEvent::LinkLost, LinkEvent::Reconnecting, LinkEvent::DeviceIdentified,
          LinkEvent::OtherUnitFound},
         "port gone",
         false},
        {"the user's Disconnect while reconnecting",
         [](Reconnect& t) {
             t.unplug();
             t.runFor(2500'000);
             t.session.disconnect();
             t.plugIn();
             return VirtualTime::micros;
         },
         SessionState::Offline,
         {LinkEvent::LinkLost, LinkEvent::Reconnecting, LinkEvent::Disconnected},
         "port gone",
         false},
        {"the PC's clock set back an hour during the outage",
         [](Reconnect& t) {
             t.unplug();
             t.runFor(2 * second);
             VirtualTime::stepWallClock(-3600 * second);
             t.runFor(2 * second);
             t.plugIn();
             return VirtualTime::micros;
         },
         SessionState::Connected, restored, "port gone", true, -3600 * second},
    };
    for (const OutageCase& c : cases) {
        SCOPED_TRACE(c.name);
        session.disconnect();
        pass(); // Disconnected goes out
        plugIn();
        device.inverter().setText(3, "SN-0001");
        events.clear();
        heard.clear();
        connectAndLog();
        ASSERT_EQ(eventKinds(),
                  (std::vector<LinkEvent>{LinkEvent::Connected, LinkEvent::DeviceIdentified}));
        EXPECT_EQ(events[0].detail, portName);
        const std::string identifiedAtConnect = events[1].detail;
        EXPECT_NE(identifiedAtConnect.find("SN-0001"), std::string::npos) << identifiedAtConnect;
        events.clear();
        eventFileLines.clear();

        const std::int64_t outageStart = VirtualTime::micros;
        const std::int64_t back = c.outage(*this);
        const bool settled =
            runUntil([&] { return session.state() != SessionState::Reconnecting; }, 5 * second);
        runFor(4 * logInterval);
        EXPECT_TRUE(settled) << "still reconnecting";
        EXPECT_EQ(session.state(), c.endsIn);
        EXPECT_EQ(eventKinds(), c.events);
        ASSERT_GE(events.size(), 2U);
        EXPECT_EQ(events[0].detail, c.lostBecause);
        EXPECT_EQ(events[1].detail, portName);

        // What the device heard once it could answer again.
        if (c.endsIn == SessionState::Offline) {
            EXPECT_EQ(heardSince(back), 0U) << "nothing is asked after Disconnect";
        } else {
            const std::vector<int> first = answeredReadsSince(back, 6);
            ASSERT_GE(first.size(), 4U);
            EXPECT_EQ(std::vector<int>(first.begin(), first.begin() + 4),
                      identificationThenVersion);
            if (c.pollsAgain) {
                EXPECT_EQ(first.size(), 6U) << "the clients poll again";
                EXPECT_TRUE(session.device.loggedValuesShown());
            } else {
                // The port is checked every few seconds: the identification and the version
                // again, nothing else.
                for (const Heard& h : heard) {
                    if (h.at >= back) {
                        EXPECT_NE(std::find(identificationThenVersion.begin(),
                                            identificationThenVersion.end(), h.readIndex),
                                  identificationThenVersion.end())
                            << "read " << h.readIndex;
                    }
                }
                EXPECT_FALSE(session.port().isOpen()) << "the other unit's port is let go";
            }
        }

        // No CSV line between the loss and the return of the same unit; afterwards lines with
        // every value.
        const Reported* lost = firstOf(LinkEvent::LinkLost);
        ASSERT_NE(lost, nullptr);
        EXPECT_GE(lost->at, outageStart);
        const Reported* resumed = firstOf(LinkEvent::LoggingResumed);
        if (c.pollsAgain) {
            ASSERT_NE(resumed, nullptr);
            EXPECT_EQ(resumed->detail, "reconnect.csv");
            EXPECT_TRUE(linesBetween(lost->at + 1, resumed->at).empty());
            const std::vector<WrittenLine> after = linesBetween(resumed->at, VirtualTime::micros);
            ASSERT_GE(after.size(), 4U);
            for (const WrittenLine& line : after) {
                EXPECT_FALSE(hasBlankField(line.text)) << line.text;
            }
            EXPECT_EQ(firstOf(LinkEvent::DeviceIdentified)->detail,
                      identifiedAtConnect + " | V2.14.3")
                << "the same texts, and the version read again";
        } else if (c.endsIn == SessionState::OtherUnit) {
            EXPECT_TRUE(linesBetween(lost->at + 1, VirtualTime::micros).empty())
                << "nothing of the other unit is logged";
            EXPECT_STREQ(session.text(2), "SN-OTHER-0002") << "the unit found is shown";
            EXPECT_NE(firstOf(LinkEvent::OtherUnitFound)->detail.find("SN-OTHER-0002"),
                      std::string::npos);
        }
        // The events carry the pass's wall clock: set back, the later ones go back with it; the
        // monotonic clock alone times the attempts.
        for (const Reported& r : events) {
            EXPECT_EQ(r.wallMicros - r.at, r.at < back ? 0 : c.wallStepped)
                << "event " << static_cast<int>(r.event);
        }
        if (c.endsIn != SessionState::Offline) {
            const std::vector<Heard> after = [&] {
                std::vector<Heard> h;
                std::copy_if(heard.begin(), heard.end(), std::back_inserter(h),
                             [&](const Heard& x) { return x.at >= back; });
                return h;
            }();
            ASSERT_FALSE(after.empty());
            EXPECT_LE(after.front().at - back, second + 100)
                << "the port is opened again within a second of its return";
        }
        // The events file beside the log says the same, one line per event with its detail.
        ASSERT_EQ(eventFileLines.size(), events.size());
        for (std::size_t i = 0; i < events.size(); ++i) {
            const std::string said =
                std::string(polling::linkEventName(events[i].event)) + ";" + events[i].detail;
            EXPECT_NE(eventFileLines[i].find(said), std::string::npos)
                << eventFileLines[i] << " does not say " << said;
        }
        session.device.csvLogger.stop(VirtualTime::wallNow() / 1000, "the end of the case");
        VirtualTime::wallOffsetMicros = 0;
    }
}

} // namespace

namespace {

// With the setting off a failure ends the link as before: the error is shown, the port stays
// closed when it comes back, and the CSV log goes on with lines of empty fields. The loss is
// still reported.
TEST_F(Reconnect, OffLeavesTheLinkFailedAsBefore) {
    session.reconnect = false;
    connectAndLog();
    events.clear();
    unplug();
    runFor(2 * second);
    EXPECT_EQ(session.state(), SessionState::Failed);
    EXPECT_LT(session.status, protocol::noPortError);
    plugIn();
    const std::int64_t back = VirtualTime::micros;
    const std::size_t linesBefore = written.size();
    runFor(2 * logInterval);
    EXPECT_EQ(heardSince(back), 0U) << "nothing is opened again";
    EXPECT_EQ(session.state(), SessionState::Failed);
    EXPECT_EQ(eventKinds(), std::vector<LinkEvent>{LinkEvent::LinkLost});
    ASSERT_GT(written.size(), linesBefore) << "the log goes on";
    EXPECT_TRUE(hasBlankField(written.back().text)) << written.back().text;
}

// The silence limit counts only once the unit has been identified: a Connect to an address
// where nothing answers keeps trying, as before, and loses nothing.
TEST_F(Reconnect, SilenceBeforeTheFirstIdentificationIsNoLoss) {
    ASSERT_TRUE(session.connect(portName, "7", false));
    runFor(25 * second);
    EXPECT_EQ(session.state(), SessionState::Identifying);
    EXPECT_EQ(eventKinds(), std::vector<LinkEvent>{LinkEvent::Connected});
    EXPECT_TRUE(session.port().isOpen());
    EXPECT_GT(session.lineLog.counters.sent, 20U) << "the attempts go on";
}

} // namespace

namespace {

// The register index of the time column (the unit's running time).
constexpr std::uint8_t timeRegister = 60;

// A data line as the logger writes it: fourteen fields, each followed by ';', and no value
// field empty.
bool wholeLine(const std::string& line) {
    std::vector<std::string> fields;
    std::string field;
    for (const char c : line) {
        if (c == ';') {
            fields.push_back(field);
            field.clear();
        } else {
            field += c;
        }
    }
    if (!field.empty() || fields.size() != 2 * polling::csvColumnCount) {
        return false;
    }
    for (std::size_t i = 0; i < fields.size(); i += 2) {
        if (fields[i].empty()) {
            return false;
        }
    }
    return true;
}

struct ReturnCase {
    const char* name;
    // Takes the link away and gives it back; returns the moment it is back.
    std::function<std::int64_t(Reconnect&)> outage;
    bool lost; // the session counts the link as lost (LinkLost)
};

// However the link goes and comes back, every data line written holds all fourteen fields: no
// line while it is lost, none while the read-outs are still filling after the return, none in
// the silence before the loss is counted, and lines again once every value is back.
TEST_F(Reconnect, EveryLineHoldsEveryFieldWhicheverWayTheLinkReturns) {
    const auto silentFor = [](std::int64_t micros) {
        return [micros](Reconnect& t) {
            t.device.setFault(simulator::FaultSwitch{.fault = simulator::Fault::NoAnswer});
            t.runFor(micros);
            t.device.setFault(simulator::FaultSwitch{});
            return VirtualTime::micros;
        };
    };
    const ReturnCase cases[] = {
        {"the port gone for 5 s",
         [](Reconnect& t) {
             t.unplug();
             t.runFor(5 * second);
             t.plugIn();
             return VirtualTime::micros;
         },
         true},
        // The time column's register stays unanswered for its first 6 reads after the return:
        // the read-outs take longer than a logging interval to fill.
        {"the port back, the time column slow to come back",
         [](Reconnect& t) {
             t.unplug();
             t.runFor(2 * second);
             t.device.setFault(simulator::FaultSwitch{
                 .fault = simulator::Fault::NoAnswer, .count = 6, .onlyRegister = timeRegister});
             t.plugIn();
             return VirtualTime::micros;
         },
         true},
        {"silent for 15 s, then answers", silentFor(15 * second), true},
        {"silent for 6 s, then answers", silentFor(6 * second), false},
    };
    for (const ReturnCase& c : cases) {
        SCOPED_TRACE(c.name);
        session.disconnect();
        pass(); // Disconnected goes out
        device.setFault(simulator::FaultSwitch{});
        plugIn();
        written.clear();
        events.clear();
        connectAndLog();
        const std::int64_t back = c.outage(*this);
        runFor(6 * logInterval);
        EXPECT_TRUE(connected());
        EXPECT_EQ(firstOf(LinkEvent::LinkLost) != nullptr, c.lost);
        EXPECT_EQ(firstOf(LinkEvent::LoggingResumed) != nullptr, c.lost);
        const std::vector<WrittenLine> after = linesBetween(back, VirtualTime::micros);
        EXPECT_GE(after.size(), 4U) << "the log goes on";
        std::size_t partial = 0;
        for (const WrittenLine& line : written) {
            if (!wholeLine(line.text)) {
                ++partial;
                ADD_FAILURE() << "at " << line.at << ": " << line.text;
            }
        }
        EXPECT_EQ(partial, 0U) << "of " << written.size() << " lines";
        session.device.csvLogger.stop(VirtualTime::wallNow() / 1000, "the end of the case");
    }
}

// A read-out that does not come back after the return: the log writes nothing rather than a
// line without it, the events file names what it waits for once, and the lines go on, whole,
// as soon as it is back.
TEST_F(Reconnect, AReadOutThatStaysBlankHoldsTheLogAndIsNamed) {
    connectAndLog();
    events.clear();
    eventFileLines.clear();
    unplug();
    runFor(2 * second);
    device.setFault(
        simulator::FaultSwitch{.fault = simulator::Fault::NoAnswer, .onlyRegister = timeRegister});
    plugIn();
    const std::int64_t back = VirtualTime::micros;
    runFor(polling::Device::waitNamedAfter + 3 * logInterval);
    EXPECT_TRUE(connected()) << "the other read-outs answer: the link stays";
    EXPECT_TRUE(linesBetween(back, VirtualTime::micros).empty());
    EXPECT_EQ(eventKinds(),
              (std::vector<LinkEvent>{LinkEvent::LinkLost, LinkEvent::Reconnecting,
                                      LinkEvent::DeviceIdentified, LinkEvent::LoggingWaiting}));
    const Reported* waiting = firstOf(LinkEvent::LoggingWaiting);
    ASSERT_NE(waiting, nullptr);
    EXPECT_EQ(waiting->detail, "Time");
    ASSERT_FALSE(eventFileLines.empty());
    EXPECT_NE(eventFileLines.back().find("LoggingWaiting;Time"), std::string::npos)
        << eventFileLines.back();

    device.setFault(simulator::FaultSwitch{});
    const std::int64_t answered = VirtualTime::micros;
    runFor(3 * logInterval);
    EXPECT_EQ(eventKinds().back(), LinkEvent::LoggingResumed);
    const std::vector<WrittenLine> after = linesBetween(answered, VirtualTime::micros);
    ASSERT_GE(after.size(), 2U);
    EXPECT_LE(after.front().at - answered, second) << "the waiting line goes out at once";
    for (const WrittenLine& line : after) {
        EXPECT_TRUE(wholeLine(line.text)) << line.text;
    }
}

// Another unit on the port, then the right one back: the port is checked every few seconds,
// without a flood of requests or events, and the same unit resumes polling and logging.
TEST_F(Reconnect, TheRightUnitBackAfterAnotherOneResumes) {
    connectAndLog();
    const std::string serial = session.text(2);
    events.clear();
    unplug();
    runFor(2 * second);
    device.inverter().setText(3, "SN-OTHER-0002");
    plugIn();
    ASSERT_TRUE(runUntil([&] { return session.state() == SessionState::OtherUnit; }, 3 * second));
    const std::int64_t other = VirtualTime::micros;
    runFor(30 * second);
    EXPECT_EQ(session.state(), SessionState::OtherUnit) << "shown so during every check";
    EXPECT_STREQ(session.text(2), "SN-OTHER-0002");
    const std::size_t checks = heardSince(other) / identificationThenVersion.size();
    EXPECT_GE(checks, 4U) << "the port is checked again";
    EXPECT_LE(heardSince(other), 7 * identificationThenVersion.size()) << "and not flooded";
    EXPECT_EQ(eventKinds(),
              (std::vector<LinkEvent>{LinkEvent::LinkLost, LinkEvent::Reconnecting,
                                      LinkEvent::DeviceIdentified, LinkEvent::OtherUnitFound}))
        << "the same other unit is not reported again";
    EXPECT_TRUE(linesBetween(other, VirtualTime::micros).empty());

    device.inverter().setText(3, serial);
    const std::int64_t back = VirtualTime::micros;
    ASSERT_TRUE(
        runUntil([&] { return connected(); }, polling::Session::otherUnitCheckEvery + second));
    EXPECT_EQ(session.text(2), serial);
    runFor(3 * logInterval);
    EXPECT_EQ(eventKinds(),
              (std::vector<LinkEvent>{LinkEvent::LinkLost, LinkEvent::Reconnecting,
                                      LinkEvent::DeviceIdentified, LinkEvent::OtherUnitFound,
                                      LinkEvent::DeviceIdentified, LinkEvent::LoggingResumed}));
    EXPECT_NE(events[4].detail.find(serial), std::string::npos) << events[4].detail;
    const std::vector<WrittenLine> after = linesBetween(back, VirtualTime::micros);
    ASSERT_GE(after.size(), 2U) << "logging goes on";
    for (const WrittenLine& line : after) {
        EXPECT_TRUE(wholeLine(line.text)) << line.text;
    }
}

// Connect and Disconnect while logging go into the events file with the port; the log goes on
// with lines of empty fields while no device is connected, as it always did.
TEST_F(Reconnect, ConnectAndDisconnectAreEventsOfTheLog) {
    eventFileLines.clear();
    polling::CsvLogStart how;
    how.path = "reconnect.csv";
    how.intervalMicros = logInterval;
    how.wallMicros = VirtualTime::wallNow() / 1000;
    ASSERT_EQ(session.device.csvLogger.start(how), polling::CsvStart::Started);
    runFor(2 * logInterval);
    ASSERT_FALSE(session.connect("SIM-NOT-THERE", "1", false));
    runFor(logInterval);
    ASSERT_TRUE(session.connect(portName, "1", false));
    ASSERT_TRUE(runUntil([&] { return connected(); }, 2 * second));
    runFor(2 * logInterval);
    session.disconnect();
    const std::int64_t disconnected = VirtualTime::micros;
    runFor(2 * logInterval);
    session.disconnect(); // nothing to disconnect: no event

    std::vector<std::string> said;
    for (const std::string& line : eventFileLines) {
        said.push_back(line.substr(line.find(';') + 1));
    }
    ASSERT_EQ(said.size(), 4U);
    EXPECT_EQ(said[0].rfind("LoggingStarted;", 0), 0U) << said[0];
    EXPECT_EQ(said[1], std::string("Connected;") + portName);
    EXPECT_EQ(said[2].rfind("DeviceIdentified;", 0), 0U) << said[2];
    EXPECT_EQ(said[3], std::string("Disconnected;") + portName);
    const std::vector<WrittenLine> after = linesBetween(disconnected, VirtualTime::micros);
    ASSERT_GE(after.size(), 2U) << "the log goes on while not connected";
    EXPECT_TRUE(hasBlankField(after.back().text)) << after.back().text;
}

} // namespace
