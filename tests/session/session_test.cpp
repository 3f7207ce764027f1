// The session without any window: the simulated inverter on a virtual clock, connected,
// identified, polled and disconnected through polling::Session alone, and with the device's
// models as its clients: live values, the tab's editors and the CSV log (this binary links no
// FLTK).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "inverter/quantities.hpp"
#include "platform/files.hpp"
#include "polling/client.hpp"
#include "polling/editor.hpp"
#include "polling/register_cache.hpp"
#include "protocol/due.hpp"
#include "records/csv_logger.hpp"
#include "session/device.hpp"
#include "session/session.hpp"
#include "simulator/device.hpp"
#include "simulator/registry.hpp"
#include "simulator/simulated_uart.hpp"
#include "support/virtual_time.hpp"

using namespace quarn;
using polling::Pass;
using polling::SessionState;
using protocol::Request;
using protocol::Response;
using test::VirtualTime;
using Port = simulator::SimulatedUart<VirtualTime>;

namespace {

// A client that notes each tick and may run code inside it, as a dialog opened by a client's
// tick runs passes of its own.
class ProbeClient final : public polling::Client {
public:
    struct Tick {
        bool maySend;
        bool answered; // an answer came with the tick
    };
    std::vector<Tick> ticks;
    Request ask;                  // put forward whenever allowed, once
    std::function<void()> inTick; // run inside the next tick that may send, once
    Request tick(bool maySend, const Response& response, const Request&, std::int64_t) override {
        ticks.push_back({maySend, !response.isEmpty()});
        if (maySend && inTick) {
            const auto run = std::move(inTick);
            inTick = nullptr;
            run();
        }
        if (maySend && !ask.isEmpty()) {
            const Request asked = ask;
            ask = Request::empty();
            return asked;
        }
        return Request::empty();
    }
    std::int64_t nextDue() const override { return protocol::neverDue; }
    std::int64_t nextRequest() const override { return ask.isEmpty() ? protocol::neverDue : 0; }
};

class SessionRun : public ::testing::Test {
protected:
    static constexpr std::int64_t passMicros = 100;
    static constexpr std::uint64_t clientCount = 2;

    SessionRun() : device({}, VirtualTime::micros), attachment("SIM1", device) {
        session.registerCache.setRequests();
        session.attach(clients);
        device.setFrameLog([this](const simulator::FrameEvent& e) {
            if (e.kind == simulator::FrameKind::Request) {
                ++requestsHeard;
            }
        });
    }

    // One pass every 0.1 ms of virtual time; the wall clock runs a fixed offset ahead.
    bool pass() {
        const bool busy = session.pass(VirtualTime::micros, VirtualTime::micros + wallAhead,
                                       [this](const Pass& p) { passes.push_back(p); });
        VirtualTime::advance(passMicros);
        return busy;
    }
    bool runUntil(const std::function<bool()>& done, std::int64_t micros) {
        for (std::int64_t t = 0; t <= micros && !done(); t += passMicros) {
            pass();
        }
        return done();
    }
    bool cacheHolds(polling::CacheIndex entry) const {
        return session.registerCache[entry].holdsValue();
    }

    static constexpr std::int64_t wallAhead = 3'600'000'000;
    simulator::Device device;
    simulator::Attachment attachment;
    polling::Session session{platform::portsOf<Port>(), clientCount};
    ProbeClient probe;
    std::array<polling::Client*, clientCount> clients{&session.registerCache, &probe};
    std::vector<Pass> passes;
    int requestsHeard = 0;
};

} // namespace

TEST_F(SessionRun, ConnectsIdentifiesReadsValuesAndDisconnects) {
    EXPECT_EQ(session.state(), SessionState::Offline);
    EXPECT_EQ(session.nextDue(), protocol::neverDue) << "nothing to do while offline";
    ASSERT_TRUE(session.connect("SIM1", "00", true));
    EXPECT_EQ(session.state(), SessionState::Identifying);

    ASSERT_TRUE(runUntil([&] { return session.state() == SessionState::Connected; }, 2'000'000));
    EXPECT_EQ(session.scheduler.address, 1) << "found by the search from 0";
    EXPECT_FALSE(session.autoAddress) << "the search is over";
    EXPECT_STRNE(session.text(0), "");
    EXPECT_STRNE(session.text(2), "");

    ASSERT_TRUE(runUntil([&] { return cacheHolds(polling::DeviceTypeEntry); }, 2'000'000));
    ASSERT_TRUE(runUntil([&] { return cacheHolds(polling::OperatingStateEntry); }, 5'000'000));
    EXPECT_GT(session.lineLog.counters.sent, 3U) << "the line's record counts what went out";

    // Every pass is stamped once with the times it was given and what it saw.
    ASSERT_FALSE(passes.empty());
    const Pass& last = passes.back();
    EXPECT_EQ(last.wallMicros - last.now, wallAhead);
    EXPECT_TRUE(last.connected);
    ASSERT_TRUE(last.deviceType.has_value());
    EXPECT_EQ(*last.deviceType, session.registerCache[polling::DeviceTypeEntry].response.words[0]);
    EXPECT_EQ(session.trends.now, last.wallMicros / 1000) << "trends are stamped in ms";
    EXPECT_EQ(session.lineLog.wallOffset, wallAhead);

    session.disconnect();
    EXPECT_EQ(session.state(), SessionState::Offline);
    pass();
    EXPECT_EQ(session.scheduler.phase, polling::Phase::Offline);
    EXPECT_STREQ(session.text(0), "") << "texts emptied on going offline";
    EXPECT_FALSE(cacheHolds(polling::DeviceTypeEntry)) << "leaving normal operation drops values";
    EXPECT_FALSE(passes.back().connected);
    EXPECT_FALSE(passes.back().deviceType.has_value());
    const int heard = requestsHeard;
    for (int i = 0; i < 1000; ++i) {
        pass();
    }
    EXPECT_EQ(requestsHeard, heard) << "nothing goes out while offline";
}

TEST_F(SessionRun, PortThatDoesNotOpenLeavesTheSessionFailedUntilTheNextAttempt) {
    EXPECT_FALSE(session.connect("NO-SUCH-PORT", "00", true));
    EXPECT_EQ(session.state(), SessionState::Failed);
    EXPECT_LT(session.status, protocol::noPortError);
    EXPECT_FALSE(session.port().isOpen());
    for (int i = 0; i < 100; ++i) {
        pass();
    }
    EXPECT_EQ(requestsHeard, 0);
    EXPECT_EQ(session.scheduler.phase, polling::Phase::Offline);

    ASSERT_TRUE(session.connect("SIM1", "1", false));
    EXPECT_EQ(session.status, protocol::noPortError);
    EXPECT_EQ(session.state(), SessionState::Identifying);
    ASSERT_TRUE(runUntil([&] { return session.state() == SessionState::Connected; }, 2'000'000));
}

TEST_F(SessionRun, TypedAddressWithoutSearchIsTriedAgainAndAgain) {
    ASSERT_TRUE(session.connect("SIM1", "3", false));
    EXPECT_FALSE(runUntil([&] { return session.state() == SessionState::Connected; }, 1'000'000));
    EXPECT_EQ(session.scheduler.address, 3);
    EXPECT_EQ(session.state(), SessionState::Identifying);
}

// A dialog opened inside a client's tick runs passes from its own loop: those are held passes.
// They move the link and tick every other client, never the one whose code is running, and no
// one may send in them while that client itself was allowed to; a pass inside a held pass does
// nothing at all.
TEST_F(SessionRun, PassesFromInsideAClientsTickAreHeld) {
    ASSERT_TRUE(session.connect("SIM1", "1", false));
    ASSERT_TRUE(runUntil([&] { return session.state() == SessionState::Connected; }, 2'000'000));
    ASSERT_TRUE(runUntil([&] { return cacheHolds(polling::OperatingStateEntry); }, 5'000'000));

    std::size_t probeTicksInHeld = 0;
    bool innerRan = false;
    bool cacheWanted = false;
    bool heldMaySend = false;
    probe.inTick = [&] {
        // The cache has a value to read again: it would ask in its turn.
        session.registerCache.invalidate(polling::OperatingStateEntry);
        cacheWanted = session.registerCache.nextRequest() <= VirtualTime::micros;
        const std::size_t before = probe.ticks.size();
        for (int i = 0; i < 20; ++i) {
            VirtualTime::advance(passMicros);
            session.pass(VirtualTime::micros, VirtualTime::micros, [&](const Pass&) {
                innerRan = innerRan || session.pass(VirtualTime::micros, VirtualTime::micros,
                                                    [&](const Pass&) { innerRan = true; });
            });
            heldMaySend = heldMaySend || !session.pendingRequest.isEmpty();
        }
        probeTicksInHeld = probe.ticks.size() - before;
    };
    probe.ask = Request::read(38);
    ASSERT_TRUE(runUntil([&] { return !probe.inTick; }, 2'000'000)) << "the probe had its turn";
    EXPECT_EQ(probeTicksInHeld, 0U) << "the client whose code runs is not ticked again";
    EXPECT_FALSE(innerRan) << "a pass inside a held pass does nothing";
    EXPECT_TRUE(cacheWanted);
    EXPECT_FALSE(heldMaySend) << "the cache may not send while the probe was allowed to";
    // The probe's own request, returned after its dialog, goes out next.
    EXPECT_EQ(session.pendingRequest, Request::read(38));
    ASSERT_TRUE(runUntil([&] { return session.pendingRequest.isEmpty(); }, 100'000));
    EXPECT_EQ(session.scheduler.requestInFlight, Request::read(38));
}

namespace {

// The session with the device's own models as its clients, on the simulated inverter of one
// device type, with CSV lines written by the platform's line writer: all a program without a
// window has.
class DeviceSessionRun : public ::testing::TestWithParam<simulator::DeviceType> {
protected:
    static constexpr std::int64_t passMicros = 100;

    DeviceSessionRun()
        : device({GetParam()}, VirtualTime::micros), attachment("SIM1", device),
          logPath(::testing::TempDir() + "device_session_log_" +
                  std::to_string(static_cast<int>(GetParam())) + ".csv") {
        std::remove(logPath.c_str());
    }
    ~DeviceSessionRun() override { std::remove(logPath.c_str()); }

    bool runUntil(const std::function<bool()>& done, std::int64_t micros) {
        for (std::int64_t t = 0; t <= micros && !done(); t += passMicros) {
            session.pass(VirtualTime::micros, VirtualTime::micros, [this](const Pass&) {
                // The device's part of the pass is over: a line written in it shows the values
                // as they stand now.
                const polling::CsvLogger& log = session.device.csvLogger;
                if (log.logging() && log.lastLineAt() != lastLine) {
                    lastLine = log.lastLineAt();
                    expectedLines.push_back(lineOf(session.device.liveValues));
                }
            });
            VirtualTime::advance(passMicros);
        }
        return done();
    }

    // The CSV line of the values as the log's columns show them: value;unit; per column, a
    // blank value with an empty unit.
    static std::string lineOf(const polling::LiveValues& values) {
        std::string line;
        for (std::size_t c = 0; c < polling::csvColumnCount; ++c) {
            const polling::ReadoutText& text =
                values.columnText(static_cast<polling::CsvColumn>(c));
            line.append(text.view()).append(";");
            line.append(text.isBlank() || text.unit == nullptr ? "" : text.unit).append(";");
        }
        return line;
    }

    std::uint16_t wordAt(std::uint8_t index) const {
        std::array<std::uint16_t, 16> words{};
        EXPECT_GE(device.inverter().read(index, words), 1U) << "index " << int{index};
        return words[0];
    }

    simulator::Device device;
    simulator::Attachment attachment;
    polling::Session session{platform::portsOf<Port>(),
                             +[](const std::string& path, bool append, std::string_view text) {
                                 return polling::WriteResult{
                                     platform::writeLine(path, append, text)};
                             }};
    std::string logPath;
    std::int64_t lastLine = 0;
    std::vector<std::string> expectedLines;
};

std::vector<std::string> linesOf(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(file, line)) {
        lines.push_back(line);
    }
    return lines;
}

polling::DeviceTab tabOf(simulator::DeviceType type) {
    switch (type) {
    case simulator::DeviceType::Battery:
        return polling::DeviceTab::Battery;
    case simulator::DeviceType::Solar:
        return polling::DeviceTab::Solar;
    case simulator::DeviceType::Wind:
        return polling::DeviceTab::Wind;
    }
    return polling::DeviceTab::None;
}

} // namespace

TEST_P(DeviceSessionRun, FillsEveryLiveValueAndTheTabsEditorsLogsAndDisconnects) {
    polling::Device& d = session.device;
    ASSERT_EQ(session.clients.size(), polling::Device::clientCount);
    EXPECT_EQ(session.clients[polling::CacheSlot], &session.registerCache);
    EXPECT_EQ(session.clients[polling::CommandsSlot], &d.storedCommand);
    EXPECT_EQ(d.tab(), polling::DeviceTab::None);

    ASSERT_TRUE(session.connect("SIM1", "1", false));
    ASSERT_TRUE(runUntil([&] { return session.state() == SessionState::Connected; }, 2'000'000));
    ASSERT_TRUE(runUntil([&] { return d.tabHoldsValues(); }, 20'000'000));

    // The tab that fits the device type is in use, and every one of its editors holds the word
    // the device holds; the other two read nothing.
    const polling::DeviceTab tab = tabOf(GetParam());
    EXPECT_EQ(d.tab(), tab);
    for (const polling::DeviceTab other :
         {polling::DeviceTab::Battery, polling::DeviceTab::Solar, polling::DeviceTab::Wind}) {
        for (const polling::Editor& editor : d.parametersOf(other)->editors) {
            SCOPED_TRACE("index " + std::to_string(editor.readIndex));
            if (other == tab) {
                EXPECT_EQ(editor.state, polling::Editor::Ready);
                EXPECT_EQ(editor.deviceWord, wordAt(editor.readIndex));
            } else {
                EXPECT_EQ(editor.state, polling::Editor::Disabled);
            }
        }
    }

    // Every entry of the quantities table holds its answer, and every numeric quantity its
    // number (or the device's "not available").
    const auto allLive = [&] {
        for (const polling::Quantity& q : polling::quantity::rows) {
            if (!session.registerCache[q.entry].holdsValue() ||
                (polling::isNumeric(q.rule) &&
                 d.liveValues.number(q.entry).presence == polling::Presence::Absent)) {
                return false;
            }
        }
        return true;
    };
    ASSERT_TRUE(runUntil(allLive, 10'000'000));

    // Three lines, one a second, into the file, as the values stood when each was written.
    ASSERT_EQ(d.csvLogger.start({logPath, 1'000'000}), polling::CsvStart::Started);
    ASSERT_TRUE(runUntil([&] { return expectedLines.size() == 3; }, 3'000'000));
    d.csvLogger.stop(0, "the user");
    const std::vector<std::string> lines = linesOf(logPath);
    ASSERT_EQ(lines.size(), 4U);
    EXPECT_EQ(lines[0], polling::csvLogHeader);
    for (std::size_t i = 0; i < expectedLines.size(); ++i) {
        EXPECT_EQ(lines[i + 1], expectedLines[i]) << "line " << i + 1;
        EXPECT_EQ(std::count(lines[i + 1].begin(), lines[i + 1].end(), ';'),
                  2 * static_cast<std::ptrdiff_t>(polling::csvColumnCount));
        EXPECT_EQ(lines[i + 1].find(";;;"), std::string::npos)
            << "no blank value: " << lines[i + 1];
        EXPECT_NE(lines[i + 1].front(), ';') << "no blank value: " << lines[i + 1];
    }
    EXPECT_EQ(d.csvLogger.linesNotWritten(), 0U);

    // Disconnected, the values are lost and no tab is in use.
    session.disconnect();
    runUntil([] { return false; }, 1000);
    EXPECT_EQ(session.state(), SessionState::Offline);
    EXPECT_EQ(d.tab(), polling::DeviceTab::None);
    EXPECT_FALSE(d.tabHoldsValues());
    for (const polling::Editor& editor : d.parametersOf(tab)->editors) {
        EXPECT_EQ(editor.state, polling::Editor::Disabled);
    }
    EXPECT_EQ(linesOf(logPath).size(), 4U) << "nothing written after the log stopped";
}

INSTANTIATE_TEST_SUITE_P(EveryDeviceType, DeviceSessionRun,
                         ::testing::Values(simulator::DeviceType::Battery,
                                           simulator::DeviceType::Solar,
                                           simulator::DeviceType::Wind),
                         [](const auto& info) {
                             switch (info.param) {
                             case simulator::DeviceType::Battery:
                                 return std::string("Battery");
                             case simulator::DeviceType::Solar:
                                 return std::string("Solar");
                             case simulator::DeviceType::Wind:
                                 return std::string("Wind");
                             }
                             return std::string("Unknown");
                         });
