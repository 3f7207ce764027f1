// A technician's session with each device type, through the window only: connect, look at every
// tab, log values to CSV, edit a parameter and send it, switch the inverter off and on again,
// read and save the error log, disconnect and close.
#include <chrono>

#include "session.hpp"

using namespace quarn::e2e;
using namespace quarn::e2e::layout;

namespace {

// The parameter a run edits on its device tab.
struct Edit {
    Editor editor;
    const char* typed; // nullptr: one click on the spinner's up arrow instead
    double before;     // what the editor shows as read from the device
    double after;
    double step;
    double minimum;
    double maximum;
    int writeIndex;
    int readIndex;
    std::uint16_t written; // the register value that goes out
};

struct Device {
    const char* type; // ondrix-sim --type
    bool fltkChooser; // FLTK's own file chooser instead of the native one
    const char* modulePower;
    Edit edit;
    bool resetAndSave;    // also press "Reset Inverter" and "Write Eeprom"
    bool constantVoltage; // also switch constant-voltage mode on at 30.5 V and off again
};

const Device devices[] = {
    // UDCLOW: read at index 50, written at index 120.
    {"battery", false, "2500",
     Edit{single(20, 260), "45.5", 44.0, 45.5, 0.1, 0.1, 6550.0, 120, 50, 455}, false, false},
    // Tracking Concept: index 52, stepped from 1 to 2.
    {"solar", true, "400", Edit{single(20, 260), nullptr, 1, 2, 1, 0, 2, 52, 52, 2}, true, false},
    // Wind curve "Y 00…07 Voltage", point 2: read at index 98, written at index 124.
    {"wind", false, "3000",
     Edit{curvePoint(20, 520, 660, 8, 2), "123.4", 120.0, 123.4, 0.1, 0.1, 6550.0, 124, 98, 1234},
     false, true},
};

std::int64_t now() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void PrintTo(const Device& device, std::ostream* out) {
    *out << device.type;
}

class DeviceRun : public Session, public ::testing::WithParamInterface<Device> {
protected:
    // The relay as the Commands tab's lamp shows it and the device holds it.
    void expectRelay(bool on) {
        EXPECT_TRUE(waitFor([&] { return isGreenLamp(window.pixel(relayLamp)) == on; }, 10))
            << "relay lamp " << rgbText(window.pixel(relayLamp)) << ", expected "
            << (on ? "green" : "grey");
        EXPECT_EQ(deviceState()["relay"], on ? "on" : "off");
    }
    void editParameter(const Edit& e);
};

void DeviceRun::editParameter(const Edit& e) {
    const Editor& editor = e.editor;
    ASSERT_TRUE(waitFor([&] { return window.pixel(editor.field()) == editorGreen; }, 20))
        << "the editor did not turn green after its read; it is "
        << rgbText(window.pixel(editor.field()));
    EXPECT_TRUE(window.waitShows(editor.spinner(),
                                 spinnerLook(editor, e.before, e.step, e.minimum, e.maximum), 5))
        << "the editor shows the device's value " << e.before;

    if (e.typed != nullptr) {
        window.typeInto(editor.input(), e.typed);
        window.key("Return");
    } else {
        window.click(editor.upArrow());
    }
    EXPECT_TRUE(waitFor([&] { return window.pixel(editor.field()) == editorBlue; }, 5))
        << "an edited value turns blue; it is " << rgbText(window.pixel(editor.field()));
    const int writesBefore = simulator->requestsFor(0x10, e.writeIndex);
    // The arrow replaces the unit text once the value differs from the device's.
    window.click(editor.send.centre());
    EXPECT_TRUE(
        waitFor([&] { return simulator->requestsFor(0x10, e.writeIndex) > writesBefore; }, 10))
        << "no write of index " << e.writeIndex << " reached the device";
    EXPECT_TRUE(waitFor([&] { return window.pixel(editor.field()) == editorYellow; }, 10))
        << "an acknowledged write shows yellow; it is " << rgbText(window.pixel(editor.field()));
    const int readsBefore = simulator->requestsFor(0x03, e.readIndex);
    EXPECT_TRUE(waitFor([&] { return window.pixel(editor.field()) == editorGreen; }, 10))
        << "after the write the register is read back and shown green";
    EXPECT_GT(simulator->requestsFor(0x03, e.readIndex), readsBefore)
        << "index " << e.readIndex << " was read back after the write";
    EXPECT_EQ(word(deviceState(), e.readIndex), e.written);
    EXPECT_TRUE(window.waitShows(editor.spinner(),
                                 spinnerLook(editor, e.after, e.step, e.minimum, e.maximum), 5))
        << "the editor shows the value read back, " << e.after;
}

} // namespace

TEST_P(DeviceRun, TechnicianSession) {
    const Device& device = GetParam();
    start({"--type", device.type}, device.fltkChooser);
    const State initial = deviceState();
    ASSERT_EQ(initial.count("type"), 1U) << "no state report from the simulator";

    // Not connected yet: only the four general tabs, empty texts.
    EXPECT_TRUE(window.waitShows(statusBox, statusLook("NOT_CONNECTED"), 10))
        << window.explain(statusBox, statusLook("NOT_CONNECTED"), folder, "status");
    EXPECT_TRUE(window.shows(disconnectButton, buttonLook(disconnectButton, "Disconnect", false)));

    connect();
    expectIdentified(initial, 10);
    EXPECT_TRUE(waitFor([&] { return readoutsFilled(true); }, 20))
        << "every read-out of the Values tab shows a value";
    expectSteadyValues(initial);
    for (const int lamp : {RelayOn, UacOk, FreqOk, Working}) {
        EXPECT_TRUE(isGreenLamp(window.pixel(valuesLamp(lamp))))
            << "Values lamp " << lamp << " is " << rgbText(window.pixel(valuesLamp(lamp)));
    }

    // Logging runs in the background while the other tabs are visited.
    const std::string csv = startLogging();
    ASSERT_FALSE(csv.empty());
    EXPECT_TRUE(window.waitShows(logButton, buttonLook(logButton, "End csv Logging"), 5));

    showTab(staticsTab);
    expectStatics(initial, device.modulePower);

    showTab(commandsTab);
    expectRelay(true);
    window.click(sendRow(1)); // "Off" is selected on a new panel
    EXPECT_TRUE(waitFor([&] { return simulator->requestsFor(0x34) == 1; }, 10))
        << "Inverter off was not sent";
    expectRelay(false);
    window.click(inverterOn);
    window.click(sendRow(1));
    EXPECT_TRUE(waitFor([&] { return simulator->requestsFor(0x35) == 1; }, 10))
        << "Inverter on was not sent";
    expectRelay(true);
    if (device.constantVoltage) {
        window.click(cvModeOn);
        window.typeInto({voltageSpinner.x + 20, voltageSpinner.y + 22}, "30.5");
        window.key("Return");
        window.click(sendRow(0));
        EXPECT_TRUE(waitFor([&] { return isGreenLamp(window.pixel(cvModeLamp)); }, 10))
            << "the CV MODE lamp lights";
        const State cv = deviceState();
        EXPECT_EQ(cv.at("constant-voltage"), "on");
        EXPECT_EQ(word(cv, 26), 305) << "the DC voltage is held at 30.5 V";
        window.click(cvModeOff);
        window.click(sendRow(0));
        EXPECT_TRUE(waitFor([&] { return !isGreenLamp(window.pixel(cvModeLamp)); }, 10))
            << "the CV MODE lamp goes out";
        EXPECT_EQ(deviceState().at("constant-voltage"), "off");
    }
    if (device.resetAndSave) {
        window.click(sendRow(2));
        EXPECT_TRUE(waitFor([&] { return deviceState()["errors"].rfind("1 ", 0) == 0; }, 10))
            << "the reset reached the device (its reset counter)";
        window.click(sendRow(3));
        EXPECT_TRUE(waitFor([&] { return deviceState()["settings-saved"] == "1"; }, 10))
            << "the EEPROM write reached the device";
    }

    showTab(deviceTab);
    editParameter(device.edit);

    showTab(errorTab);
    EXPECT_TRUE(
        window.waitShows(readErrorButton, buttonLook(readErrorButton, "Read Error Log"), 10));
    const std::vector<std::uint16_t> first = lastErrorRecord(simulator->exchanges());
    expectErrorReadouts(first, 5);
    const int readsBefore = simulator->requestsFor(0x40);
    window.click(readErrorButton.centre());
    EXPECT_TRUE(waitFor([&] { return simulator->requestsFor(0x40) > readsBefore; }, 10))
        << "Read Error Log asked the device again";
    EXPECT_TRUE(
        window.waitShows(readErrorButton, buttonLook(readErrorButton, "Read Error Log"), 10));
    const std::vector<std::uint16_t> again = lastErrorRecord(simulator->exchanges());
    expectErrorReadouts(again, 5);
    if (device.resetAndSave) {
        EXPECT_EQ(again.at(0), first.at(0) + 1) << "the new record counts the reset";
    }
    const std::int64_t savedFrom = now();
    const std::string errorLog = saveThroughDialog(saveErrorButton, "errors.txt", ".txt");
    ASSERT_FALSE(errorLog.empty());
    expectErrorLog(errorLog, deviceState(), savedFrom, now());

    // Three lines at the 3 s interval, then logging is ended.
    showTab(valuesTab);
    EXPECT_TRUE(waitFor([&] { return csvLines(csv) >= 4; }, 20)) << readFile(csv);
    stopLogging();
    const CsvCheck check = checkLog(csv);
    EXPECT_GE(check.dataLines, 3);
    EXPECT_GE(check.filledLines, 2) << readFile(csv);

    disconnect();
    EXPECT_TRUE(waitFor([&] { return readoutsFilled(false); }, 5)) << "every read-out is blanked";
    closeWindow();
    EXPECT_EQ(simulator->stop(), 0) << "ondrix-sim ends cleanly";
}

INSTANTIATE_TEST_SUITE_P(Devices, DeviceRun, ::testing::ValuesIn(devices),
                         [](const ::testing::TestParamInfo<Device>& info) {
                             return std::string(info.param.type);
                         });
