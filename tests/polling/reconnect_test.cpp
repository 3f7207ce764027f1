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

#include "polling/device.hpp"
#include "polling/event_log.hpp"
#include "polling/link_events.hpp"
#include "polling/live_values.hpp"
#include "polling/session.hpp"
#include "protocol/due.hpp"
#include "protocol/register_map.hpp"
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
        if (!session.port.isOpen()) {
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
    polling::Session<Port> session{keepLine};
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
         {LinkEvent::LinkLost, LinkEvent::Reconnecting},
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
        plugIn();
        device.inverter().setText(3, "SN-0001");
        events.clear();
        heard.clear();
        connectAndLog();
        ASSERT_EQ(eventKinds(), std::vector<LinkEvent>{LinkEvent::DeviceIdentified});
        const std::string identifiedAtConnect = events[0].detail;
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
                EXPECT_EQ(heardSince(back), 4U) << "nothing but the identification";
                EXPECT_FALSE(session.port.isOpen()) << "the other unit's port is let go";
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
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(session.port.isOpen());
    EXPECT_GT(session.lineLog.counters.sent, 20U) << "the attempts go on";
}

} // namespace
