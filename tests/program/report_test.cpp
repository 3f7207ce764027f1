// The service report through the whole program on the simulated inverter: Ctrl+R opens its
// window, Save writes the report of that moment (the same bytes the report function gives for
// the program's inputs) within three seconds under a name of texts 2 and 3 that the device's
// texts cannot steer, the check box withholds text 2, a path that cannot be written is said so
// with its reason, and after a unit A the report of unit B holds B's session only.
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

#include <FL/Fl.H>

#include "gui/report/report_window.hpp"
#include "platform/local_time.hpp"
#include "report/report.hpp"
#include "support/program.hpp"

using namespace quarn;
using namespace quarn::test;

namespace {

class Reports : public ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        folder = std::filesystem::path(::testing::TempDir()) /
                 ("ondrix-report-" +
                  std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }
    void TearDown() override {
        ProgramTest::TearDown();
        std::filesystem::remove_all(folder);
    }
    // Ctrl+R into the main window as the window system delivers it.
    bool pressCtrlR() {
        static char text[2] = {0x12, 0};
        Fl::e_keysym = 'r';
        Fl::e_state = FL_CTRL;
        Fl::e_text = text;
        Fl::e_length = 1;
        const bool taken = Fl::handle(FL_KEYBOARD, window.get()) != 0;
        Fl::e_state = 0;
        Fl::e_keysym = 0;
        return taken;
    }
    gui::ReportWindow& reportWindow() {
        if (window->reportWindow == nullptr) {
            EXPECT_TRUE(pressCtrlR());
        }
        return *window->reportWindow;
    }
    // Saves the report as `name` in the folder; the file's content and the name offered.
    std::pair<std::string, std::string> save(const std::string& name) {
        gui::ReportWindow& report = reportWindow();
        const std::filesystem::path path = folder / name;
        std::string offered;
        report.askSavePath = [&](const gui::SaveQuestion& question) {
            offered = question.presetName;
            return std::optional<std::string>(path.string());
        };
        report.saveButton->do_callback();
        return {contentOf(path), offered};
    }
    static std::string contentOf(const std::filesystem::path& path) {
        std::ifstream file(path, std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    std::filesystem::path folder;
};

} // namespace

TEST_F(Reports, CtrlRWritesTheReportOfThatMomentWithinThreeSeconds) {
    device.inverter().setText(0, "Maker GmbH");
    device.inverter().setText(1, "../Hall 3:<main>");
    device.inverter().setText(3, "SN|0815");
    ASSERT_TRUE(connectAndIdentify());
    ASSERT_TRUE(runUntil([this] { return displayFull(); }, 10'000'000));
    runFor(2'000'000);

    EXPECT_TRUE(pressCtrlR());
    ASSERT_NE(window->reportWindow, nullptr);
    gui::ReportWindow& report = *window->reportWindow;
    EXPECT_TRUE(report.shown());

    struct Case {
        const char* name;
        bool redact;
    };
    for (const Case c : {Case{"plain", false}, Case{"withheld", true}}) {
        SCOPED_TRACE(c.name);
        report.redactButton->value(c.redact ? 1 : 0);
        std::string offered;
        const std::filesystem::path path = folder / (std::string(c.name) + ".html");
        report.askSavePath = [&](const gui::SaveQuestion& question) {
            offered = question.presetName;
            return std::optional<std::string>(path.string());
        };
        bool alerted = false;
        report.alertWrite = [&](const std::string&, polling::WriteResult) { alerted = true; };
        const auto started = std::chrono::steady_clock::now();
        report.saveButton->do_callback();
        const auto took = std::chrono::steady_clock::now() - started;
        EXPECT_LT(took, std::chrono::seconds(3));
        EXPECT_FALSE(alerted);

        // The same bytes as the report function gives for the program's inputs now (the virtual
        // clock has not moved since).
        polling::ReportInputs in = window->reportInputs();
        in.redact = c.redact;
        const std::string expected = polling::serviceReport(window->session, in);
        EXPECT_EQ(contentOf(path), expected);
        EXPECT_EQ(in.portName, portName);
        ASSERT_TRUE(in.address.has_value());
        EXPECT_EQ(*in.address, 1);
        EXPECT_EQ(in.state, polling::SessionState::Connected);
        EXPECT_EQ(in.texts[1], "../Hall 3:<main>");
        EXPECT_EQ(contentOf(path).find("Hall 3") == std::string::npos, c.redact);

        // Texts 2 and 3 name the file (text 2 not while withheld) but cannot lead it into another
        // folder; text 1, the maker's, does not.
        EXPECT_EQ(offered.rfind(c.redact ? "ondrix-report-SN_0815-"
                                         : "ondrix-report-.._Hall 3__main_-SN_0815-",
                                0),
                  0U)
            << offered;
        EXPECT_EQ(offered.find("Maker"), std::string::npos) << offered;
        EXPECT_EQ(offered.find('/'), std::string::npos) << offered;
        EXPECT_EQ(offered.substr(offered.size() - 5), ".html") << offered;
        EXPECT_NE(std::string(report.statusBox->label()).find("Written: "), std::string::npos);
    }
}

TEST_F(Reports, UnwritablePathIsRefusedWithItsReason) {
    ASSERT_TRUE(connectAndIdentify());
    gui::ReportWindow& report = reportWindow();
    struct Case {
        const char* name;
        std::filesystem::path path;
        int error;
    };
    const Case cases[] = {
        {"folder that does not exist", folder / "no-such-folder" / "r.html", ENOENT},
        {"a folder in place of the file", folder, EISDIR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        report.askSavePath = [&](const gui::SaveQuestion&) {
            return std::optional<std::string>(c.path.string());
        };
        std::string alertedPath;
        polling::WriteResult alertedWhy;
        report.alertWrite = [&](const std::string& p, polling::WriteResult why) {
            alertedPath = p;
            alertedWhy = why;
        };
        report.saveButton->do_callback();
        EXPECT_EQ(alertedPath, c.path.string());
        EXPECT_EQ(alertedWhy.error, c.error);
        const std::string status = report.statusBox->label();
        EXPECT_NE(status.find("Could not write: " + c.path.string()), std::string::npos) << status;
        EXPECT_NE(status.find(std::strerror(c.error)), std::string::npos) << status;
        EXPECT_FALSE(std::filesystem::is_regular_file(c.path));
    }
}

// Cancelled: nothing written, nothing said.
TEST_F(Reports, CancelledDialogWritesNothing) {
    gui::ReportWindow& report = reportWindow();
    bool alerted = false;
    report.askSavePath = [](const gui::SaveQuestion&) { return std::optional<std::string>(); };
    report.alertWrite = [&](const std::string&, polling::WriteResult) { alerted = true; };
    report.saveButton->do_callback();
    EXPECT_FALSE(alerted);
    EXPECT_TRUE(std::filesystem::is_empty(folder));
    const char* status = report.statusBox->label();
    EXPECT_TRUE(status == nullptr || *status == '\0') << status;
}

// Unit A, Disconnect, then unit B on another port: the report Ctrl+R writes holds B's session
// only (its trends, events and time of Connect), and after B's Disconnect it names B's session
// as the last one.
TEST_F(Reports, SecondUnitsReportHoldsOnlyItsSession) {
    device.inverter().setMotion(2, 0); // the AC power through charging every 12 s
    device.inverter().setText(1, "Unit A");
    device.inverter().setText(3, "SN-A");
    simulator::Config solar;
    solar.type = simulator::DeviceType::Solar;
    simulator::Device unitB(solar, VirtualTime::micros);
    unitB.inverter().setText(1, "Unit B");
    unitB.inverter().setText(3, "SN-B");
    simulator::Attachment attachmentB("SIM2", unitB);

    ASSERT_TRUE(connectAndIdentify());
    ASSERT_TRUE(runUntil([this] { return displayFull(); }, 10'000'000));
    runFor(12'000'000);
    disconnect();
    runFor(1'000'000);
    const std::int64_t connectedB = VirtualTime::wallNow() / 1'000'000; // ms
    connect("SIM2");
    ASSERT_TRUE(runUntil([this] { return identified() && displayFull(); }, 10'000'000));
    runFor(3'000'000);

    const polling::TrendQuantity& power = *window->session.trends.find(polling::AcPowerEntry);
    bool charged = false;
    for (std::size_t i = 0; i < power.history.size(); ++i) {
        charged = charged || power.history[i].value < 0;
    }
    ASSERT_TRUE(charged) << "unit A's AC power went below 0 W";
    const std::string started = polling::reportTimeText(platform::localTimeWithOffset, connectedB);
    const auto holdsOnlyB = [&](const std::string& report) {
        EXPECT_NE(report.find("<p>From " + started + " to "), std::string::npos);
        const std::size_t curve = report.find("<figcaption>AC Power");
        ASSERT_NE(curve, std::string::npos);
        const std::size_t line = report.find("<p>smallest ", curve);
        ASSERT_NE(line, std::string::npos);
        EXPECT_NE(report.compare(line, 13, "<p>smallest -"), 0)
            << "unit B never takes power: " << report.substr(line, 60);
        EXPECT_NE(report.find("| Unit B | SN-B"), std::string::npos);
        EXPECT_EQ(report.find("Unit A"), std::string::npos);
    };

    const auto [connected, offered] = save("connected.html");
    EXPECT_EQ(offered.rfind("ondrix-report-Unit B-SN-B-", 0), 0U) << offered;
    EXPECT_NE(connected.find("This report holds the session since Connect at " + started +
                             ", with Unit B SN-B."),
              std::string::npos);
    holdsOnlyB(connected);

    disconnect();
    runFor(1'000'000);
    const std::string afterwards = save("disconnected.html").first;
    EXPECT_NE(afterwards.find("Not connected: this report holds the last session, with Unit B "
                              "SN-B, from " +
                              started + " to "),
              std::string::npos);
    holdsOnlyB(afterwards);
}

// The report names the port the session connected to and the unit it identified, whatever the
// port field and the Values panel's copies of the texts hold by then; and after Disconnect it
// still names the last session's port. The parameter set window takes the same identity.
TEST_F(Reports, NamesThePortAndUnitOfTheSessionNotOfTheFields) {
    device.inverter().setText(1, "Hall 7");
    ASSERT_TRUE(connectAndIdentify());
    ASSERT_TRUE(runUntil([this] { return displayFull(); }, 10'000'000));

    panel().portInput->value("COM9"); // typed while connected: not the port in use
    window->values->identification[1] = {'s', 't', 'a', 'l', 'e'};
    const std::string connected = save("connected.html").first;
    EXPECT_NE(connected.find("<tr><th>Port</th><td>SIM1</td></tr>"), std::string::npos);
    EXPECT_EQ(connected.find("COM9"), std::string::npos);
    EXPECT_NE(connected.find("<tr><th>Text 2</th><td>Hall 7</td></tr>"), std::string::npos);

    window->openParameterSetWindow();
    ASSERT_NE(window->parameterSetWindow, nullptr);
    EXPECT_EQ(window->parameterSetWindow->identity().texts[1], "Hall 7");

    disconnect();
    runFor(1'000'000);
    const std::string afterwards = save("disconnected.html").first;
    EXPECT_NE(afterwards.find("<tr><th>Port</th><td>SIM1</td></tr>"), std::string::npos);
    EXPECT_EQ(afterwards.find("COM9"), std::string::npos);
}
