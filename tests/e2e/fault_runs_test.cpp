// The same window-only sessions when the line misbehaves: the cable pulled while connected, a
// device at another address found by the automatic search, and answers corrupted on the line.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "session.hpp"

using namespace quarn::e2e;
using namespace quarn::e2e::layout;

namespace {

class FaultRun : public Session {
protected:
    // The first bytes (device addresses) of the frames the device heard, in order.
    std::vector<int> addressesHeard() const {
        std::vector<int> addresses;
        for (const LogLine& line : simulator->log()) {
            if (line.direction == "RX" && !line.bytes.empty()) {
                addresses.push_back(line.bytes[0]);
            }
        }
        return addresses;
    }
};

// The Battery tab's single-register editors: where each sits, the register it reads and how a
// register value becomes the number shown.
struct BatterySetting {
    const char* caption;
    Editor editor;
    int readIndex;
    double scale; // shown = register × scale
    double step;
    double minimum;
    double maximum;
};
const BatterySetting batterySettings[] = {
    {"UDCLOW", single(20, 260), 50, 0.1, 0.1, 0.1, 6550.0},
    {"UDCSTART", single(186, 260), 46, 0.1, 0.1, 0.1, 6550.0},
    {"MODUS", single(352, 260), 43, 1, 1, 0, 255},
    {"PMAX", single(518, 260), 39, 0.1, 0.1, 0.1, 6550.0},
    {"UMIN_ext", single(20, 325), 44, 0.1, 0.1, 0.1, 6550.0},
    {"Z_usolbatfilt", single(186, 325), 112, 0.02, 0.02, 0, 0.5},
    {"usolbaterr", single(352, 325), 48, 0.1, 0.1, 0.1, 6550.0},
    {"USOLBAT", single(518, 325), 47, 0.1, 0.1, 0.1, 6550.0},
    {"UMAX_ext", single(20, 390), 45, 0.1, 0.1, 0.1, 6550.0},
    {"S_BIOFF", single(186, 390), 52, 1, 1, 0, 2},
    {"pmaxerr", single(352, 390), 113, 0.1, 0.1, 0.1, 6550.0},
    {"PMAXcharge", single(518, 390), 42, 0.1, 0.1, 0.1, 6550.0},
    {"UDCHIGH", single(20, 455), 51, 0.1, 0.1, 0.1, 6550.0},
};

double shownValue(std::uint16_t word, double scale) {
    // The program divides by 10 for tenths and multiplies otherwise.
    return scale == 0.1 ? word / 10.0 : word * scale;
}

// True when the read-out shows its green field with a text other than `look`'s: a value the
// device does not hold. The field and the text come from one grab. A drawing caught half made
// (seen under the address sanitizer just after a tab is shown: the green field, no text yet)
// is no value shown, so the same must still be seen a moment later; a wrong value stays until
// the register is read again, far longer.
bool showsOtherValue(const Window& window, Rect area, const Look& look, Point field) {
    for (int grab = 0; grab < 2; ++grab) {
        std::uint32_t colour = 0;
        if (window.differencesFrom(area, look, field, colour) == 0 || colour != readoutGreen) {
            return false;
        }
        if (grab == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
        }
    }
    return true;
}

} // namespace

// The cable is pulled while values are shown and logged: the status says READ_FAILED (or
// WRITE_FAILED, when a request byte was going out), every
// read-out and the texts are blanked and the log goes on with empty fields; Connect fails while
// there is no port and works again once the cable is back.
TEST_F(FaultRun, CablePulledWhileConnected) {
    start({"--type", "battery"});
    const State state = deviceState();
    connect();
    expectIdentified(state, 10);
    ASSERT_TRUE(waitFor([&] { return readoutsFilled(true); }, 20));
    const std::string csv = startLogging();
    ASSERT_FALSE(csv.empty());
    EXPECT_TRUE(waitFor(
        [&] {
            return checkCsv(readFile(csv), simulator->exchanges(), scales(state)).filledLines >= 1;
        },
        15));

    // Whichever of the program's next read or write meets the missing port fails first: a
    // request byte may be on its way out just then.
    simulator->pullCable();
    EXPECT_TRUE(waitFor(
        [&] {
            return window.shows(statusBox, statusLook("READ_FAILED")) ||
                   window.shows(statusBox, statusLook("WRITE_FAILED"));
        },
        10))
        << window.explain(statusBox, statusLook("READ_FAILED"), folder, "status");
    EXPECT_TRUE(waitFor([&] { return readoutsFilled(false); }, 5)) << "every read-out is blanked";
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(window.waitShows(identificationBox(i), identificationLook(i, ""), 5))
            << "identification text " << i + 1;
    }
    EXPECT_TRUE(window.shows(connectButton, buttonLook(connectButton, "Connect")));
    EXPECT_TRUE(window.shows(disconnectButton, buttonLook(disconnectButton, "Disconnect", false)));
    EXPECT_TRUE(waitFor(
        [&] {
            return checkCsv(readFile(csv), simulator->exchanges(), scales(state)).blankLines >= 1;
        },
        10))
        << "a line logged without a device has only empty fields: " << readFile(csv);

    window.click(connectButton.centre());
    EXPECT_TRUE(window.waitShows(statusBox, statusLook("COULD_NOT_OPEN_DEVICE"), 5))
        << "Connect while the cable is out";

    simulator->plugIn();
    ASSERT_TRUE(simulator->ready(10));
    window.click(connectButton.centre());
    expectIdentified(state, 10);
    EXPECT_TRUE(waitFor([&] { return readoutsFilled(true); }, 20)) << "values again";
    const int filledBefore =
        checkCsv(readFile(csv), simulator->exchanges(), scales(state)).filledLines;
    EXPECT_TRUE(waitFor(
        [&] {
            return checkCsv(readFile(csv), simulator->exchanges(), scales(state)).filledLines >
                   filledBefore;
        },
        15))
        << "the log has values again";
    stopLogging();
    const CsvCheck check = checkLog(csv);
    EXPECT_GE(check.blankLines, 1);

    disconnect();
    closeWindow();
}

// With "auto" on, Connect steps the address from 0 until a device answers; the device at 7 is
// found, identified and polled, and the address field shows 7.
TEST_F(FaultRun, AutomaticSearchFindsTheDeviceAtAddressSeven) {
    start({"--type", "solar", "--address", "7"});
    const State state = deviceState();
    connect();
    expectIdentified(state, 30);
    EXPECT_TRUE(window.shows(addressInput, Look{.kind = Look::Input,
                                                .w = addressInput.w,
                                                .h = addressInput.h,
                                                .text = "7",
                                                .active = false}))
        << window.explain(addressInput,
                          Look{.kind = Look::Input,
                               .w = addressInput.w,
                               .h = addressInput.h,
                               .text = "7",
                               .active = false},
                          folder, "address");
    EXPECT_TRUE(waitFor([&] { return readoutsFilled(true); }, 20));
    expectSteadyValues(state);

    // Addresses 0 to 6 were tried in turn, then everything went to 7.
    const std::vector<int> heard = addressesHeard();
    const auto firstSeven = std::find(heard.begin(), heard.end(), 7);
    ASSERT_NE(firstSeven, heard.end());
    EXPECT_TRUE(std::is_sorted(heard.begin(), firstSeven));
    for (int address = 0; address < 7; ++address) {
        EXPECT_NE(std::find(heard.begin(), firstSeven, address), firstSeven)
            << "address " << address << " was not tried";
    }
    EXPECT_TRUE(std::all_of(firstSeven, heard.end(), [](int a) { return a == 7; }))
        << "after the device was found, every frame is for it";

    // The search switched itself off: Connect again goes straight to 7.
    disconnect();
    const std::size_t framesBefore = heard.size();
    EXPECT_TRUE(window.shows(addressInput, Look{.kind = Look::Input,
                                                .w = addressInput.w,
                                                .h = addressInput.h,
                                                .text = "7",
                                                .active = true}))
        << "the address field is open for editing with 7";
    window.click(connectButton.centre());
    expectIdentified(state, 10);
    const std::vector<int> later = addressesHeard();
    EXPECT_TRUE(std::all_of(later.begin() + static_cast<std::ptrdiff_t>(framesBefore), later.end(),
                            [](int a) { return a == 7; }));
    disconnect();
    closeWindow();
}

// One answer in ten has a flipped bit. Whatever the window shows or logs is what the device
// sent: the texts and steady values are exact whenever they are shown, every logged value was
// sent by the device, and every parameter shows the register's value.
TEST_F(FaultRun, CorruptedAnswersOneInTen) {
    start({"--type", "battery", "--fault", "corrupt", "--fault-rate", "10", "--seed", "9"});
    const State state = deviceState();
    connect();
    expectIdentified(state, 20);
    EXPECT_TRUE(waitFor([&] { return readoutsFilled(true); }, 30));
    expectSteadyValues(state);
    const std::string csv = startLogging();
    ASSERT_FALSE(csv.empty());

    showTab(staticsTab);
    expectStatics(state, "2500");

    showTab(deviceTab);
    for (const BatterySetting& s : batterySettings) {
        EXPECT_TRUE(waitFor([&] { return window.pixel(s.editor.field()) == editorGreen; }, 30))
            << s.caption << " was not read";
        const double value = shownValue(word(state, s.readIndex), s.scale);
        EXPECT_TRUE(window.shows(s.editor.spinner(),
                                 spinnerLook(s.editor, value, s.step, s.minimum, s.maximum)))
            << s.caption << " should show " << value << ": "
            << window.explain(s.editor.spinner(),
                              spinnerLook(s.editor, value, s.step, s.minimum, s.maximum), folder,
                              s.caption);
    }

    showTab(errorTab);
    EXPECT_TRUE(
        window.waitShows(readErrorButton, buttonLook(readErrorButton, "Read Error Log"), 20));
    expectErrorReadouts(lastErrorRecord(simulator->exchanges()), 5);

    // While the log fills, whatever the Values tab and the texts show is exact or blank.
    showTab(valuesTab);
    const struct {
        Rect area;
        Look look;
        Point field; // a read-out that is blank has no green field
        const char* what;
    } watched[] = {
        {valuesReadout(Pmax).text(), readoutLook(valuesReadout(Pmax), tenthsText(word(state, 58))),
         valuesReadout(Pmax).field(), "PMAX"},
        {valuesReadout(Cosphi).text(),
         readoutLook(valuesReadout(Cosphi), thousandthsText(word(state, 59))),
         valuesReadout(Cosphi).field(), "cosPHI"},
        {valuesReadout(Dac).text(),
         readoutLook(valuesReadout(Dac), std::to_string(word(state, 78))),
         valuesReadout(Dac).field(), "DAC"},
    };
    // ONDRIX_E2E_SOAK_SECONDS makes this a long run: the window is watched for that long.
    const char* soakText = std::getenv("ONDRIX_E2E_SOAK_SECONDS");
    const int soakSeconds = soakText != nullptr ? std::atoi(soakText) : 0;
    int looks = 0;
    int wrongShown = 0;
    waitFor(
        [&] {
            for (const auto& w : watched) {
                if (showsOtherValue(window, w.area, w.look, w.field)) {
                    ++wrongShown;
                    ADD_FAILURE() << w.what << " shows something other than " << w.look.text << ": "
                                  << window.explain(w.area, w.look, folder, w.what);
                }
            }
            const int indices[3] = {0, 1, 3};
            for (int i = 0; i < 3; ++i) {
                const Rect box = identificationBox(i);
                if (!window.shows(box, identificationLook(i, text(state, indices[i]))) &&
                    !window.shows(box, identificationLook(i, ""))) {
                    ++wrongShown;
                    ADD_FAILURE() << "identification text " << i + 1 << " is wrong";
                }
            }
            ++looks;
            return soakSeconds > 0 ? false : csvLines(csv) >= 7 || HasFailure();
        },
        soakSeconds > 0 ? soakSeconds : 40);
    EXPECT_GE(csvLines(csv), 7) << "six lines at 3 s";
    stopLogging();
    const CsvCheck check = checkLog(csv);
    std::printf("wrong values shown: %d in %d looks; wrong values logged: %zu in %d lines\n",
                wrongShown, looks, check.problems.size(), check.dataLines);
    EXPECT_GE(check.filledLines, 1) << readFile(csv);
    std::printf("corrupted answers: %s of %s requests; %d looks at the window; CSV %d lines, %d "
                "with every value, %d blank\n",
                deviceState()["faults"].c_str(), deviceState()["requests"].c_str(), looks,
                check.dataLines, check.filledLines, check.blankLines);
    EXPECT_GE(std::stoi(deviceState()["faults"]), 20) << "the device corrupted answers";

    showTab(errorTab);
    EXPECT_TRUE(
        window.waitShows(saveErrorButton, buttonLook(saveErrorButton, "Save Error Log"), 20));
    const auto from = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
    const std::string errorLog = saveThroughDialog(saveErrorButton, "errors.txt", ".txt");
    ASSERT_FALSE(errorLog.empty());
    expectErrorLog(errorLog, deviceState(), from,
                   std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count());

    disconnect();
    closeWindow();
}

// A device that answers every address with its own, at 7: the search asks 0, 1, ... once each
// (the answers from 7 are refused, not counted again for their bytes) and finds it at 7.
TEST_F(FaultRun, DeviceAnsweringEveryAddressIsFoundAtItsOwn) {
    start({"--type", "solar", "--address", "7", "--fault", "any-address"});
    const State state = deviceState();
    connect();
    expectIdentified(state, 30);
    EXPECT_TRUE(waitFor([&] { return readoutsFilled(true); }, 20));
    expectSteadyValues(state);
    const std::vector<int> heard = addressesHeard();
    ASSERT_GE(heard.size(), 8u);
    EXPECT_EQ(std::vector<int>(heard.begin(), heard.begin() + 8),
              (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    disconnect();
    closeWindow();
}

// One answer in three comes 60 ms after its request, later than the program waits. The texts
// and values are found all the same, and whatever is shown is the register's own value or
// blank, never the late answer of another request.
TEST_F(FaultRun, LateAnswersAreNeverTakenForTheNextRequest) {
    start({"--type", "battery", "--fault", "delay", "--delay", "59000", "--fault-rate", "3",
           "--seed", "4"});
    const State state = deviceState();
    connect();
    expectIdentified(state, 30);
    EXPECT_TRUE(waitFor([&] { return readoutsFilled(true); }, 60));
    const std::string csv = startLogging();
    ASSERT_FALSE(csv.empty());
    const struct {
        Rect area;
        Look look;
        Point field;
        const char* what;
    } watched[] = {
        {valuesReadout(Pmax).text(), readoutLook(valuesReadout(Pmax), tenthsText(word(state, 58))),
         valuesReadout(Pmax).field(), "PMAX"},
        {valuesReadout(Dac).text(),
         readoutLook(valuesReadout(Dac), std::to_string(word(state, 78))),
         valuesReadout(Dac).field(), "DAC"},
    };
    waitFor(
        [&] {
            for (const auto& w : watched) {
                if (showsOtherValue(window, w.area, w.look, w.field)) {
                    ADD_FAILURE() << w.what << " shows something other than " << w.look.text << ": "
                                  << window.explain(w.area, w.look, folder, w.what);
                }
            }
            return csvLines(csv) >= 5 || HasFailure();
        },
        40);
    stopLogging();
    checkLog(csv);
    EXPECT_GE(std::stoi(deviceState()["faults"]), 5) << "the device was late";
    disconnect();
    closeWindow();
}
