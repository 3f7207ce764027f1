// The service report of a whole session on the simulated inverter, on a virtual clock: held byte
// for byte against stored files for a battery, a solar and a wind device, and read for what it
// says when the device is not connected, a tab is still being read, or its texts hold HTML.
//
// The stored files are made again with ONDRIX_REGENERATE_GOLDEN=1 (the tests then write them
// and fail, so that a run that regenerates is never taken for a pass); look at the difference
// before committing it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "inverter/decimal.hpp"
#include "polling/live_values.hpp"
#include "protocol/due.hpp"
#include "report/report.hpp"
#include "session/session.hpp"
#include "simulator/device.hpp"
#include "simulator/registry.hpp"
#include "simulator/simulated_uart.hpp"
#include "support/virtual_time.hpp"

using namespace quarn;
using polling::SessionState;
using test::VirtualTime;
using Port = simulator::SimulatedUart<VirtualTime>;

namespace {

// The PC's zone in these tests: one hour ahead of UTC all year, by the C library's own UTC.
bool oneHourAhead(std::int64_t seconds, std::tm& local, int& utcOffsetSeconds) {
    const auto shifted = static_cast<std::time_t>(seconds + 3600);
    utcOffsetSeconds = 3600;
    return gmtime_r(&shifted, &local) != nullptr;
}

// 2026-12-14 09:30:00 UTC: the wall clock at the start of every run.
constexpr std::int64_t wallAtStart = 1'797'240'600'000'000;
constexpr std::int64_t monotonicAtStart = 1'700'000'000'000'000;

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++n;
    }
    return n;
}

// The text of one section of the report, from its heading to its end.
std::string sectionOf(const std::string& report, const std::string& id) {
    const std::size_t start = report.find("<section id=\"" + id + "\">");
    if (start == std::string::npos) {
        return {};
    }
    const std::size_t end = report.find("</section>", start);
    return report.substr(start, end - start);
}

class ReportRun : public ::testing::Test {
protected:
    static constexpr std::int64_t passMicros = 100;

    explicit ReportRun(simulator::DeviceType type = simulator::DeviceType::Battery)
        : device(restartClocks(type), monotonicAtStart), attachment("SIM1", device) {
        // The live values polled every second, as the Values tab's slider asks at its left end.
        polling::applyRefreshPeriods(session.registerCache, 1'000'000, protocol::neverDue);
    }

    // Every run starts at the same moment: the simulator's waves follow the absolute time.
    static simulator::Config restartClocks(simulator::DeviceType type) {
        VirtualTime::micros = monotonicAtStart;
        VirtualTime::wallOffsetMicros = 0;
        simulator::Config config;
        config.type = type;
        return config;
    }
    static std::int64_t wallNow() { return VirtualTime::micros - monotonicAtStart + wallAtStart; }

    bool runUntil(const std::function<bool()>& done, std::int64_t micros) {
        for (std::int64_t t = 0; t <= micros && !done(); t += passMicros) {
            session.pass(VirtualTime::micros, wallNow());
            VirtualTime::advance(passMicros);
        }
        return done();
    }
    void runFor(std::int64_t micros) {
        runUntil([] { return false; }, micros);
    }
    bool connectAndFill() {
        return session.connect("SIM1", "1", false) &&
               runUntil([&] { return session.state() == SessionState::Connected; }, 2'000'000) &&
               runUntil([&] { return session.device.tabHoldsValues() && allLive(); }, 30'000'000);
    }
    bool allLive() const {
        for (const polling::Quantity& q : polling::quantity::rows) {
            if (!session.registerCache[q.entry].holdsValue()) {
                return false;
            }
        }
        return true;
    }

    // The inputs as the window and ondrix-cli take them from the session, the port "SIM1".
    polling::ReportInputs inputs() const {
        polling::ReportInputs in = polling::sessionReportInputs(
            session, "SIM1", session.state() == SessionState::Failed ? "COULD_NOT_OPEN_DEVICE" : "",
            wallNow(), oneHourAhead);
        in.programVersion = "0.1";
        return in;
    }

    simulator::Device device;
    simulator::Attachment attachment;
    polling::Session session{platform::portsOf<Port>(), nullptr};
};

class GoldenReport : public ReportRun, public ::testing::WithParamInterface<simulator::DeviceType> {
protected:
    GoldenReport() : ReportRun(GetParam()) {}

    static const char* nameOf(simulator::DeviceType type) {
        switch (type) {
        case simulator::DeviceType::Battery:
            return "battery";
        case simulator::DeviceType::Solar:
            return "solar";
        case simulator::DeviceType::Wind:
            return "wind";
        }
        return "unknown";
    }

    // A parameter set as the parameter set window saves one, with the first parameter moved by
    // ten steps and the last one absent: both are to be marked.
    polling::ParameterSet setOfTab() const {
        const polling::DeviceParameters& p = *session.device.parametersOf(session.device.tab());
        polling::ParameterSet set;
        set.program = "0.1";
        set.deviceType = p.deviceType;
        for (std::size_t i = 0; i < p.editors.size(); ++i) {
            const polling::Editor& e = p.editors[i];
            polling::SetRow row;
            row.caption = p.captionOf(i);
            row.readIndex = e.readIndex;
            row.writeIndex = e.writeIndex;
            if (i + 1 < p.editors.size() || p.editors.size() == 1) {
                row.value = e.deviceValue + (i == 0 ? 10 * e.step : 0.0);
                row.word = e.toRegister(*row.value);
                row.valueText = polling::valueText(*row.value, e.step);
            } else {
                row.valueText = "absent";
            }
            set.rows.push_back(row);
        }
        return set;
    }
};

} // namespace

// A minute connected, with three answers corrupted on the line, the tab compared with a set
// that differs in its first parameter, and two event lines.
TEST_P(GoldenReport, MatchesTheStoredFileByteForByte) {
    ASSERT_TRUE(connectAndFill());
    simulator::FaultSwitch fault;
    fault.fault = simulator::Fault::Corrupted;
    fault.skip = 10;
    fault.count = 3;
    device.setFault(fault);
    runFor(60'000'000);
    ASSERT_GE(session.lineLog.counters.failed(), 3U) << "the corrupted answers are in the record";

    const polling::ParameterSet set = setOfTab();
    polling::ReportInputs in = inputs();
    in.lastSet = &set;
    in.lastSetName = "/home/tech/sets/ondrix-unit-2026-12-14.par";
    in.events = {"2026-12-14 10:30:05;link lost", "2026-12-14 10:30:09;link back"};
    const std::string report = polling::serviceReport(session, in);
    EXPECT_EQ(polling::serviceReport(session, in), report) << "the same inputs, the same bytes";

    const std::string path =
        std::string(ONDRIX_GOLDEN_DIR) + "/report-" + nameOf(GetParam()) + ".html";
    if (std::getenv("ONDRIX_REGENERATE_GOLDEN") != nullptr) {
        std::ofstream(path, std::ios::binary) << report;
        FAIL() << "written " << path << ": compare it by eye, then run again without "
               << "ONDRIX_REGENERATE_GOLDEN";
    }
    std::ifstream file(path, std::ios::binary);
    ASSERT_TRUE(file) << path << " is missing: ONDRIX_REGENERATE_GOLDEN=1 makes it";
    std::stringstream stored;
    stored << file.rdbuf();
    const std::string expected = stored.str();
    if (report != expected) {
        std::size_t at = 0;
        while (at < report.size() && at < expected.size() && report[at] == expected[at]) {
            ++at;
        }
        FAIL() << "differs from " << path << " at byte " << at
               << ":\n  made:   " << report.substr(at > 80 ? at - 80 : 0, 200)
               << "\n  stored: " << expected.substr(at > 80 ? at - 80 : 0, 200);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryDeviceType, GoldenReport,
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

// The sections stand in their order, whatever the state.
TEST_F(ReportRun, SectionsStandInTheirOrder) {
    const std::vector<std::string> order = {"report", "identification", "live-values",
                                            "errors", "parameters",     "line",
                                            "trends", "events"};
    const auto check = [&](const std::string& report, const char* when) {
        std::size_t previous = 0;
        for (const std::string& id : order) {
            const std::size_t at = report.find("<section id=\"" + id + "\">");
            ASSERT_NE(at, std::string::npos) << id << " " << when;
            EXPECT_GT(at, previous) << id << " " << when;
            previous = at;
        }
        EXPECT_FALSE(std::regex_search(report, std::regex("(https?|ftp|file):|//[a-z]")))
            << "nothing to fetch " << when;
        EXPECT_EQ(occurrences(report, "src=\"data:image/png;base64,"), occurrences(report, "src="))
            << "every picture is data " << when;
    };
    check(polling::serviceReport(session, inputs()), "before Connect");
    ASSERT_TRUE(connectAndFill());
    runFor(5'000'000);
    check(polling::serviceReport(session, inputs()), "connected");
}

// Not connected: every part from the device says so, and no value, lamp, counter, parameter or
// picture is shown.
TEST_F(ReportRun, NotConnectedSaysWhatIsMissingAndInventsNothing) {
    struct Case {
        const char* name;
        std::function<void()> before;
    };
    const Case cases[] = {
        {"never connected", [] {}},
        {"the port did not open", [&] { EXPECT_FALSE(session.connect("NO-SUCH", "1", false)); }},
        {"disconnected after a session",
         [&] {
             ASSERT_TRUE(connectAndFill());
             runFor(3'000'000);
             session.disconnect();
             runFor(1000);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.before();
        ASSERT_NE(session.state(), SessionState::Connected);
        const polling::ReportInputs in = inputs();
        const std::string report = polling::serviceReport(session, in);

        const std::string identification = sectionOf(report, "identification");
        EXPECT_EQ(occurrences(identification, "(not connected)"), 5U)
            << "three texts, device type and software version: " << identification;
        EXPECT_NE(identification.find(session.state() == SessionState::Failed
                                          ? "port failure: COULD_NOT_OPEN_DEVICE"
                                          : "<td>not connected</td>"),
                  std::string::npos)
            << identification;
        const std::string live = sectionOf(report, "live-values");
        EXPECT_EQ(live.find("class=\"lamp on\""), std::string::npos);
        EXPECT_EQ(live.find("class=\"lamp off\""), std::string::npos);
        EXPECT_EQ(occurrences(live, "(not connected)"), 17U + 6U + 5U)
            << "every read-out of Values, every lamp, every read-out of Statices";
        EXPECT_FALSE(std::regex_search(live, std::regex("class=\"n\">[0-9-]")))
            << "no value is shown: " << live;
        EXPECT_NE(sectionOf(report, "errors").find("not known: not connected"), std::string::npos);
        EXPECT_NE(sectionOf(report, "parameters")
                      .find("No device tab: the device type is not known (not connected)"),
                  std::string::npos);
        const std::string trends = sectionOf(report, "trends");
        if (std::string(c.name) == "disconnected after a session") {
            EXPECT_NE(trends.find("<img"), std::string::npos)
                << "the values recorded while connected stay";
            EXPECT_GT(session.lineLog.counters.sent, 0U);
        } else {
            EXPECT_EQ(trends.find("<img"), std::string::npos);
            EXPECT_NE(trends.find("No value recorded"), std::string::npos);
            EXPECT_NE(sectionOf(report, "line").find("No failed exchange recorded."),
                      std::string::npos);
        }
    }
}

// Unit A, Disconnect, then unit B on another port: the report holds B's session only. The AC
// power curve, the events, the failed exchanges and the time of Connect are B's, while B is
// connected and after its Disconnect, when the report names it as the last session (also after
// a Connect whose port did not open).
TEST_F(ReportRun, HoldsOnlyTheLastUnitsSession) {
    // Unit A: a battery whose AC power swings through charging (below 0 W) within a minute, with
    // three answers corrupted on the line.
    device.inverter().setMotion(10, 0);
    device.inverter().setText(1, "Unit A");
    device.inverter().setText(3, "SN-A");
    simulator::Config solar;
    solar.type = simulator::DeviceType::Solar;
    simulator::Device unitB(solar, VirtualTime::micros);
    unitB.inverter().setText(1, "Unit B");
    unitB.inverter().setText(3, "SN-B");
    simulator::Attachment attachmentB("SIM2", unitB);

    ASSERT_TRUE(connectAndFill());
    simulator::FaultSwitch fault;
    fault.fault = simulator::Fault::Corrupted;
    fault.skip = 10;
    fault.count = 3;
    device.setFault(fault);
    runFor(60'000'000);
    ASSERT_GE(session.lineLog.counters.failed(), 3U);
    session.disconnect();
    runFor(1'000'000);

    const std::int64_t connectedB = wallNow();
    ASSERT_TRUE(session.connect("SIM2", "1", false));
    ASSERT_TRUE(runUntil([&] { return session.state() == SessionState::Connected; }, 2'000'000));
    ASSERT_TRUE(runUntil([&] { return session.device.tabHoldsValues() && allLive(); }, 30'000'000));
    runFor(20'000'000);
    // Half a second past a whole one: the Disconnect below falls in the same second as the pass
    // before it.
    ASSERT_TRUE(runUntil([] { return wallNow() % 1'000'000 == 500'000; }, 1'000'000));

    // B's extremes, from the store's points since B's Connect; the store still holds A's.
    const polling::TrendQuantity& power = *session.trends.find(polling::AcPowerEntry);
    double lowest = 0;
    double low = 1e9;
    double high = -1e9;
    for (std::size_t i = 0; i < power.history.size(); ++i) {
        const polling::TrendPoint point = power.history[i];
        if (!point.isGap()) {
            lowest = std::min(lowest, point.value);
            if (point.time >= connectedB / 1000) {
                low = std::min(low, point.value);
                high = std::max(high, point.value);
            }
        }
    }
    ASSERT_LT(lowest, 0.0) << "unit A charged its battery";
    ASSERT_GE(low, 0.0) << "unit B never takes power";
    const std::string unit = power.unit.empty() ? "" : " " + power.unit;
    const std::string powerLine = "<p>smallest " + polling::decimalsText(low, power.decimals) +
                                  unit + ", largest " +
                                  polling::decimalsText(high, power.decimals) + unit + "</p>";
    const std::string started = polling::reportTimeText(oneHourAhead, connectedB / 1000);

    const auto holdsOnlyB = [&](const std::string& report) {
        const std::string trends = sectionOf(report, "trends");
        EXPECT_NE(trends.find("<p>From " + started + " to "), std::string::npos)
            << trends.substr(0, 400);
        EXPECT_NE(trends.find("<figcaption>AC Power"), std::string::npos);
        EXPECT_NE(trends.find(powerLine), std::string::npos) << powerLine;
        const std::string events = sectionOf(report, "events");
        EXPECT_NE(events.find("DeviceIdentified"), std::string::npos) << events;
        EXPECT_NE(events.find("Unit B"), std::string::npos) << events;
        EXPECT_EQ(events.find("Unit A"), std::string::npos) << events;
        EXPECT_NE(sectionOf(report, "line").find("No failed exchange recorded."), std::string::npos)
            << "A's corrupted answers are not B's";
    };
    const std::string connected = polling::serviceReport(session, inputs());
    EXPECT_NE(sectionOf(connected, "report")
                  .find("This report holds the session since Connect at " + started +
                        ", with Unit B SN-B."),
              std::string::npos)
        << sectionOf(connected, "report");
    holdsOnlyB(connected);

    const std::string ended = polling::reportTimeText(oneHourAhead, wallNow() / 1000);
    session.disconnect();
    runFor(1'000'000);
    struct Case {
        const char* name;
        std::function<void()> before;
    };
    const Case cases[] = {
        {"disconnected", [] {}},
        {"a Connect whose port did not open",
         [&] { EXPECT_FALSE(session.connect("NO-SUCH", "1", false)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.before();
        const std::string report = polling::serviceReport(session, inputs());
        EXPECT_NE(sectionOf(report, "report")
                      .find("Not connected: this report holds the last session, with Unit B "
                            "SN-B, from " +
                            started + " to " + ended + "."),
                  std::string::npos)
            << sectionOf(report, "report");
        holdsOnlyB(report);
        // Withheld, text 2 of the last unit is nowhere, neither in the session's line nor in an
        // event.
        polling::ReportInputs in = inputs();
        in.redact = true;
        const std::string withheld = polling::serviceReport(session, in);
        EXPECT_NE(sectionOf(withheld, "report").find("with (withheld) SN-B, from "),
                  std::string::npos);
        EXPECT_EQ(withheld.find("Unit B"), std::string::npos);
    }
}

// The link lost and restored by the session to the same unit: one session, from the first
// Connect, with the outage's events in it.
TEST_F(ReportRun, ReconnectToTheSameUnitGoesOnWithTheSession) {
    session.reconnect = true;
    const std::string started = polling::reportTimeText(oneHourAhead, wallNow() / 1000);
    ASSERT_TRUE(connectAndFill());
    runFor(5'000'000);
    simulator::detach("SIM1");
    ASSERT_TRUE(runUntil([&] { return session.state() == SessionState::Reconnecting; }, 2'000'000));
    runFor(3'000'000);
    simulator::attach("SIM1", device);
    ASSERT_TRUE(runUntil([&] { return session.state() == SessionState::Connected; }, 5'000'000));
    runFor(2'000'000);

    const std::string report = polling::serviceReport(session, inputs());
    EXPECT_NE(sectionOf(report, "report")
                  .find("This report holds the session since Connect at " + started),
              std::string::npos)
        << sectionOf(report, "report");
    EXPECT_NE(sectionOf(report, "trends").find("<p>From " + started + " to "), std::string::npos);
    const std::string events = sectionOf(report, "events");
    EXPECT_EQ(occurrences(events, "DeviceIdentified"), 2U) << events;
    EXPECT_EQ(occurrences(events, "LinkLost"), 1U) << events;
}

// Connected while the device tab is still reading its registers: the report counts those not
// yet read and shows each as being read, beside those already read.
TEST_F(ReportRun, TabStillReadingSaysHowManyAreBeingRead) {
    ASSERT_TRUE(session.connect("SIM1", "1", false));
    const auto partlyRead = [&] {
        const polling::DeviceParameters* p = session.device.parametersOf(session.device.tab());
        if (p == nullptr) {
            return false;
        }
        std::size_t held = 0;
        for (const polling::Editor& e : p->editors) {
            held += e.holdsValue() ? 1 : 0;
        }
        return held >= 3 && held + 5 <= p->editors.size();
    };
    ASSERT_TRUE(runUntil(partlyRead, 20'000'000));
    const polling::DeviceParameters& p = *session.device.parametersOf(session.device.tab());
    std::size_t reading = 0;
    for (const polling::Editor& e : p.editors) {
        reading += e.holdsValue() ? 0 : 1;
    }
    const std::string report = polling::serviceReport(session, inputs());
    const std::string parameters = sectionOf(report, "parameters");
    EXPECT_NE(parameters.find(std::to_string(reading) + " of " + std::to_string(p.editors.size()) +
                              " still being read."),
              std::string::npos)
        << parameters;
    EXPECT_EQ(occurrences(parameters, "(being read)"), reading);
    EXPECT_EQ(occurrences(parameters, "<tr><td>") + occurrences(parameters, "<tr class"),
              p.editors.size())
        << "every parameter of the tab has its row";
    // The editors that hold values show them as the spinner does.
    for (std::size_t i = 0; i < p.editors.size(); ++i) {
        if (p.editors[i].holdsValue()) {
            const std::string row =
                "<tr><td>" + polling::htmlText(p.captionOf(i)) + "</td><td class=\"n\">" +
                polling::valueText(p.editors[i].deviceValue, p.editors[i].step) + "</td>";
            EXPECT_NE(parameters.find(row), std::string::npos) << row;
        }
    }
}

// Texts from the device are written literally: HTML's own characters as references, so that
// a device cannot add markup to the page; identification text 2 is withheld everywhere when
// asked, also inside the error log and an event, and the set's file name with it.
TEST_F(ReportRun, DeviceTextsAreEscapedAndTextTwoIsWithheld) {
    device.inverter().setText(0, "A&B <Inverter>");
    device.inverter().setText(1, "Hall \"3\" 'left' <script>");
    device.inverter().setText(3, "S&N>7");
    ASSERT_TRUE(connectAndFill());
    const polling::ParameterSet set;
    polling::ReportInputs in = inputs();
    in.events = {"2026-12-14 10:30:05;log file Hall \"3\" 'left' <script>.csv started"};
    in.lastSetName = "/home/tech/secret-customer.par";
    in.lastSet = &set;
    struct Case {
        bool redact;
        const char* text2Shown;
    };
    for (const Case c : {Case{false, "Hall &quot;3&quot; &#39;left&#39; &lt;script&gt;"},
                         Case{true, "(withheld)"}}) {
        SCOPED_TRACE(c.redact ? "redacted" : "plain");
        in.redact = c.redact;
        const std::string report = polling::serviceReport(session, in);
        EXPECT_EQ(report.find("<script>"), std::string::npos);
        EXPECT_EQ(report.find("<Inverter>"), std::string::npos);
        EXPECT_EQ(report.find("S&N"), std::string::npos);
        const std::string identification = sectionOf(report, "identification");
        EXPECT_NE(identification.find("<td>A&amp;B &lt;Inverter&gt;</td>"), std::string::npos)
            << identification;
        EXPECT_NE(identification.find("<td>S&amp;N&gt;7</td>"), std::string::npos);
        EXPECT_NE(identification.find(std::string("<td>") + c.text2Shown + "</td>"),
                  std::string::npos)
            << identification;
        const std::string errors = sectionOf(report, "errors");
        EXPECT_NE(errors.find(std::string(c.text2Shown) + "-S&amp;N&gt;7\n\n2026-12-14_10:"),
                  std::string::npos)
            << "the error log's first line, as its file has it: " << errors;
        EXPECT_NE(sectionOf(report, "events").find(std::string("log file ") + c.text2Shown),
                  std::string::npos);
        if (c.redact) {
            EXPECT_EQ(report.find("Hall"), std::string::npos) << "text 2 nowhere";
            EXPECT_EQ(report.find("secret-customer"), std::string::npos);
        } else {
            EXPECT_NE(report.find("secret-customer.par"), std::string::npos);
            EXPECT_EQ(report.find("/home/tech"), std::string::npos) << "no folder of the PC";
        }
    }
}

// Bytes that are not UTF-8 are shown as the window draws them, control characters as their
// pictures; well-formed UTF-8 stays as it is.
TEST(ReportText, ShowsEveryByteAsTheWindowDoes) {
    struct Case {
        const char* name;
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"plain", "WR-4711 @home", "WR-4711 @home"},
        {"HTML characters", "<a href='x'>&\"", "&lt;a href=&#39;x&#39;&gt;&amp;&quot;"},
        {"UTF-8 kept", "S\xC3\xA4rie \xE2\x80\x93 \xF0\x9F\x94\x8C",
         "S\xC3\xA4rie \xE2\x80\x93 \xF0\x9F\x94\x8C"},
        {"Latin-1 byte", "S\xE4rie", "S\xC3\xA4rie"},
        {"Windows-1252 byte", "\x80 5", "\xE2\x82\xAC 5"},
        {"byte without a character", "a\x81z", "a\xEF\xBF\xBDz"},
        {"cut sequence", "\xE2\x80", "\xC3\xA2\xE2\x82\xAC"},
        {"overlong slash", "\xC0\xAF", "\xC3\x80\xC2\xAF"},
        {"surrogate", "\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xE2\x82\xAC"},
        {"line break and tab", "a\r\nb\tc",
         "a\xE2\x90\x8D\xE2\x90\x8A"
         "b\xE2\x90\x89"
         "c"},
        {"delete", "x\x7F", "x\xE2\x90\xA1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(polling::htmlText(c.in), c.out) << c.name;
    }
}

TEST(ReportText, TimesAreThePcsLocalTimeOrUtcWithout) {
    // 2026-12-14 09:30:00.250 UTC; 1969-12-31 23:59:59.500 UTC just before the epoch.
    EXPECT_EQ(polling::reportTimeText(oneHourAhead, 1'797'240'600'250, true),
              "2026-12-14 10:30:00.250");
    EXPECT_EQ(polling::reportTimeText(nullptr, 1'797'240'600'250), "2026-12-14 09:30:00");
    EXPECT_EQ(polling::reportTimeText(nullptr, -500, true), "1969-12-31 23:59:59.500");
    EXPECT_EQ(polling::reportTimeText(nullptr, 951'782'400'000), "2000-02-29 00:00:00");
}
