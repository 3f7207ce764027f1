// The device tab that fits the device type (register cache entry 0), the editors it enables and
// disables, and the Battery, Solar and Wind panels as clients 1, 2 and 3 of the polling cycle.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "fake_device_port.hpp"
#include "live_window.hpp"

using namespace quarn::gui;
using namespace quarn::polling;
// Used as a cache entry's period in PollingPass::SetUp, so that no entry of the register cache
// comes due again and only the device panels put requests forward.
constexpr auto never = quarn::protocol::neverDue;
using quarn::protocol::Request;
using quarn::protocol::RequestType;
using quarn::protocol::Response;
using quarn::protocol::ResponseType;
using quarn::test::response;
using quarn::test::value16;
using quarn::test::VirtualTime;

namespace {

// Every editor of a panel, element by element, point by point.
std::vector<RegisterEditor*> editorsOf(const DevicePanel& panel) {
    // Collected in child order: a WriteSingle adds its one editor and a Curve adds all of its
    // editors in their own order. Children of any other kind add none.
    std::vector<RegisterEditor*> editors;
    for (int i = 0; i < panel.children(); ++i) {
        if (auto* single = dynamic_cast<WriteSingle*>(panel.child(i))) {
            editors.push_back(single->editor.get());
        } else if (auto* curve = dynamic_cast<Curve*>(panel.child(i))) {
            for (const auto& editor : curve->editors) {
                editors.push_back(editor.get());
            }
        }
    }
    return editors;
}

// True for a panel with no editors as well. The loop returns false at the first editor in another
// state.
bool allIn(const DevicePanel& panel, RegisterEditor::State state) {
    for (const RegisterEditor* editor : editorsOf(panel)) {
        if (editor->model.state != state) {
            return false;
        }
    }
    return true;
}

// Labels come in child order, so a comparison with generalTabs plus one device tab also checks
// where that tab was inserted.
std::vector<std::string> tabLabels(const Fl_Tabs& tabs) {
    std::vector<std::string> labels;
    for (int i = 0; i < tabs.children(); ++i) {
        labels.emplace_back(tabs.child(i)->label());
    }
    return labels;
}

class DeviceTabs : public quarn::test::LiveWindowTest {
protected:
    // Gives the register cache entry for the device type the answer `r`; the tests below show the
    // tabs and panels following that entry.
    void deviceType(const Response& r) { answer(quarn::polling::DeviceTypeEntry, r); }
    // A panel's model ticks as in its client slot, then the panel paints it, as the window's
    // part of the pass does.
    static Request tick(DevicePanel& panel, bool maySend, const Response& r = {},
                        const Request& answered = {}) {
        // maySend says whether the model may put a new request forward. `r` is the answer to
        // `answered`, the request it put forward earlier, and the returned request is the one it
        // puts forward now.
        const Request request = panel.model.tick(maySend, r, answered, VirtualTime::micros);
        // Without the paint, widget state such as sendButton->shown and spinner visibility would
        // still show the model's previous state, and the tests check those widgets.
        panel.paint();
        return request;
    }
    // The labels of the main window's tab set, in child order.
    std::vector<std::string> labels() const { return tabLabels(*window->tabs); }
};

// The tabs present in every case; at most one device tab follows them.
const std::vector<std::string> generalTabs = {"Values", "Statices", "Commands", "Error"};

} // namespace

// The cases run in sequence on one window, so each starts from the tab set the previous case left.
// "Battery again" therefore checks that a tab can be added after an Exception and a Value32 answer
// removed it.
TEST_F(DeviceTabs, OnlyTheFittingTabAfterErrorWithItsEditorsEnabled) {
    struct Case {
        const char* name;
        Response entry;
        const char* tab; // nullptr: none of the three
    };
    // 82 + 256 checks that the whole 16-bit word is compared and not only its low byte. Value32 82
    // shows that only a 16-bit value counts, even when its first word is 82.
    const Case cases[] = {
        {"82", value16(82), "Battery"},
        {"4", value16(4), "Solar"},
        {"5", value16(5), "Wind"},
        {"0", value16(0), nullptr},
        {"83", value16(83), nullptr},
        {"82 + 256", value16(82 + 256), nullptr},
        {"Exception", response(ResponseType::Exception, {1, 0}), nullptr},
        {"Value32 82", response(ResponseType::Value32, {82, 0}), nullptr},
        {"Battery again", value16(82), "Battery"},
        {"no value", Response::empty(), nullptr},
    };
    // Each case checks the labels and the states of all three panels' editors.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        deviceType(c.entry);
        std::vector<std::string> expected = generalTabs;
        if (c.tab != nullptr) {
            expected.emplace_back(c.tab);
        }
        EXPECT_EQ(labels(), expected);
        // With no device tab the string is empty, so no comparison below matches and all three
        // panels are expected Disabled.
        const std::string tab = c.tab ? c.tab : "";
        EXPECT_TRUE(allIn(*window->battery,
                          tab == "Battery" ? RegisterEditor::ReadDue : RegisterEditor::Disabled));
        EXPECT_TRUE(allIn(*window->solar,
                          tab == "Solar" ? RegisterEditor::ReadDue : RegisterEditor::Disabled));
        EXPECT_TRUE(allIn(*window->wind,
                          tab == "Wind" ? RegisterEditor::ReadDue : RegisterEditor::Disabled));
    }
    // Singles and curve points counted separately: 13 + 26 = 39 for Battery and 4 + 32 = 36 for
    // Wind. These are the numbers of reads the PollingPass tests expect.
    EXPECT_EQ(editorsOf(*window->battery).size(), 13u + 26u);
    EXPECT_EQ(editorsOf(*window->solar).size(), 1u);
    EXPECT_EQ(editorsOf(*window->wind).size(), 4u + 32u);
}

TEST_F(DeviceTabs, SolarToWindDisablesTheOneAndEnablesTheOther) {
    deviceType(value16(4));
    WriteSingle& tracking = *window->solar->singles[0];
    // The first tick may send, so the editor puts forward its read of register 52.
    const Request read52 = tick(*window->solar, true);
    ASSERT_EQ(read52, Request::read(52));
    // The second tick delivers the answer 1 to that read without allowing a new request.
    tick(*window->solar, false, value16(1), read52);
    tracking.editor->spinner->value(2);
    tracking.editor->spinner->do_callback();
    // A further tick repaints after the edit so that the send button appears.
    tick(*window->solar, false);
    ASSERT_TRUE(tracking.sendButton->shown);

    // Switching the device type while an edit is pending must disable the Solar editor and bring
    // back its unit text in place of the send button.
    deviceType(value16(5));
    EXPECT_EQ(labels(),
              (std::vector<std::string>{"Values", "Statices", "Commands", "Error", "Wind"}));
    EXPECT_EQ(tracking.editor->model.state, RegisterEditor::Disabled);
    EXPECT_FALSE(tracking.editor->spinner->visible());
    EXPECT_FALSE(tracking.sendButton->shown) << "the unit text is back";
    EXPECT_TRUE(allIn(*window->wind, RegisterEditor::ReadDue));
}

// A second update with the same device type keeps the same tab widgets but puts the editors back
// to ReadDue, so their registers are read again.
TEST_F(DeviceTabs, UpdatingTwiceKeepsTheTabsButReadsAgain) {
    deviceType(value16(82));
    DevicePanel& battery = *window->battery;
    const Request read50 = tick(battery, true);
    ASSERT_EQ(read50, Request::read(50));
    // The answer 480 is shown as 48.0 through the tenths converter.
    tick(battery, false, value16(480), read50);
    RegisterEditor& udclow = *battery.singles[0]->editor;
    ASSERT_EQ(udclow.model.state, RegisterEditor::Ready);

    // Widget pointers are compared, not labels, so a tab that was removed and created again would
    // fail.
    std::vector<const Fl_Widget*> before;
    for (int i = 0; i < window->tabs->children(); ++i) {
        before.push_back(window->tabs->child(i));
    }
    window->updateDeviceTabs();
    std::vector<const Fl_Widget*> after;
    for (int i = 0; i < window->tabs->children(); ++i) {
        after.push_back(window->tabs->child(i));
    }
    EXPECT_EQ(after, before);
    EXPECT_EQ(udclow.model.state, RegisterEditor::ReadDue);
    EXPECT_TRUE(udclow.spinner->visible()) << "goes on showing its value until the new one";
    EXPECT_DOUBLE_EQ(udclow.spinner->value(), 48.0);
    EXPECT_TRUE(allIn(*window->solar, RegisterEditor::Disabled));
}

// The Wind tab is added after the window has been resized, so its geometry must come from the
// current tab set and not from the sizes the window was built with.
TEST_F(DeviceTabs, TabAddedAfterAResizeFitsTheTabSet) {
    window->resize(200, 200, 900, 1000);
    deviceType(value16(5));
    const Fl_Group& values = *window->tabGroups[ValuesTab];
    const Fl_Group& wind = *window->tabGroups[WindTab];
    EXPECT_EQ(wind.x(), values.x());
    EXPECT_EQ(wind.y(), values.y());
    EXPECT_EQ(wind.w(), values.w());
    EXPECT_EQ(wind.h(), values.h());
    const Fl_Group& valuesPanel = *window->panels[ValuesTab];
    EXPECT_EQ(window->wind->w(), valuesPanel.w());
    EXPECT_EQ(window->wind->h(), valuesPanel.h());

    // And it follows the next resize with the other tabs.
    window->resize(200, 200, 700, 800);
    EXPECT_EQ(wind.w(), values.w());
    EXPECT_EQ(wind.h(), values.h());
    EXPECT_EQ(window->wind->x(), valuesPanel.x());
    EXPECT_EQ(window->wind->w(), valuesPanel.w());
    EXPECT_EQ(window->wind->curves[0]->w(), 660);
}

namespace {

using FakeWindow = Ondrix<quarn::test::FakePort, VirtualTime>;

// A request that a client put forward, and the slot whose turn it was.
struct PutForward {
    // The window's previousSlot read just before the pass.
    std::uint64_t slot;
    // The request that became pending during that pass.
    Request request;
};

// The whole main window on the scripted device. The register cache holds a value for every
// entry and never asks again, so only the device panels talk.
class PollingPass : public ::testing::Test {
protected:
    // FakePort::device is set before the window is built so that the port opened by the window
    // finds the scripted device.
    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "GUI tests need an X display (xvfb-run)";
        device.setText(0, "FAKE");
        device.setText(1, "PARAMETER TEST");
        device.setText(3, "0001");
        quarn::test::FakePort::device = &device;
        window = std::make_unique<FakeWindow>("FAKE");
        window->longestWait = 0; // the clock is virtual: no real waiting
        RegisterCache& cache = window->registerCache;
        // Entry 0 gets only its period here; its value, the device type, comes later through
        // deviceType().
        for (std::size_t i = 1; i < RegisterCache::entryCount; ++i) {
            cache[i].period = never;
            cache[i].response = value16(0);
        }
        cache[0].period = never;
        // The connection is made last, after the cache has been silenced, so every pass from here
        // on leaves the requests to the device panels.
        window->connection->connect();
    }
    // The window is destroyed before the static device pointer is cleared, so a port closed during
    // teardown never sees a null device. Clearing it keeps the next test from reaching this
    // fixture's device.
    void TearDown() override {
        window.reset();
        quarn::test::FakePort::device = nullptr;
    }
    // A tick without permission to send that delivers `type` as the answer to entry 0's own
    // request, as a reply from the device would.
    void deviceType(std::uint16_t type) {
        RegisterCache& cache = window->registerCache;
        cache.tick(false, value16(type), cache[0].request, VirtualTime::micros);
    }
    // Passes, half a millisecond apart, until `done` or the pass limit; records every request
    // put forward together with the slot of the client that put it.
    template <class Done>
    bool runUntil(Done&& done, int limit = 200000) {
        // At most 200000 passes of 500 µs, which is 100 s of virtual time. `done` is checked
        // before each pass, so a condition that already holds returns without running a pass.
        for (int i = 0; i < limit; ++i) {
            if (done()) {
                return true;
            }
            // Read before the pass, because the pass itself moves previousSlot on.
            const std::uint64_t slot = window->previousSlot;
            const bool wasEmpty = window->pendingRequest.isEmpty();
            window->pass();
            // A request is recorded only when the pending slot goes from empty to filled during
            // this pass. A request that was already pending is not counted a second time.
            if (wasEmpty && !window->pendingRequest.isEmpty()) {
                putForward.push_back({slot, window->pendingRequest});
            }
            VirtualTime::advance(500);
        }
        // Once the limit is reached, the result is whether the condition holds after the last
        // pass.
        return done();
    }
    // A set, so repeated requests from one client give one slot.
    std::set<std::uint64_t> slotsUsed() const {
        std::set<std::uint64_t> slots;
        for (const PutForward& p : putForward) {
            slots.insert(p.slot);
        }
        return slots;
    }

    // Declared before `window`, so the device outlives the window even without TearDown.
    quarn::test::FakeDevice device;
    std::unique_ptr<FakeWindow> window;
    // Filled by runUntil; tests clear it to count only the requests that follow an action.
    std::vector<PutForward> putForward;
};

} // namespace

// Each register from 39 to 166 holds its own index, so the value an editor shows tells which
// register it read.
TEST_F(PollingPass, BatteryReadsEveryRegisterInItsOwnSlot) {
    for (int i = 39; i <= 166; ++i) {
        device.registers[static_cast<std::uint8_t>(i)] = {static_cast<std::uint16_t>(i)};
    }
    deviceType(82);
    DevicePanel& battery = *window->battery;
    ASSERT_TRUE(runUntil([&] { return allIn(battery, RegisterEditor::Ready); }));

    // All requests came from slot 1, the Battery client.
    EXPECT_EQ(slotsUsed(), std::set<std::uint64_t>{1});
    ASSERT_EQ(putForward.size(), 39u) << "one read per editor";
    // First the 13 single elements in element order, then the curves' first points, and so on.
    const int firstReads[] = {50, 46,  43,  39,  44,  112, 48,  47,  45,  52,  113, 42,
                              51, 151, 154, 157, 141, 146, 152, 155, 158, 142, 147};
    // Only the first 23 of the 39 reads are checked for order.
    for (std::size_t i = 0; i < std::size(firstReads); ++i) {
        EXPECT_EQ(putForward[i].request, Request::read(static_cast<std::uint8_t>(firstReads[i])))
            << "request " << i;
    }
    for (RegisterEditor* editor : editorsOf(battery)) {
        // Each editor's value is its read index converted for display, because each register holds
        // its own index.
        EXPECT_EQ(editor->model.deviceValue, editor->model.fromRegister(editor->model.readIndex))
            << "index " << int{editor->model.readIndex};
        EXPECT_TRUE(editor->spinner->visible());
    }

    // "UDCLOW" 48.0: a write of 480 to index 120 in the Battery slot, then index 50 read back.
    device.registers[50] = {479};
    RegisterEditor& udclow = *battery.singles[0]->editor;
    udclow.spinner->value(48.0);
    udclow.spinner->do_callback();
    // The pass makes the send button follow the edit.
    window->pass();
    EXPECT_TRUE(battery.singles[0]->sendButton->shown);
    battery.singles[0]->sendButton->arrowButton->do_callback();
    // Cleared so that only the write and its read-back are counted.
    putForward.clear();
    ASSERT_TRUE(runUntil([&] { return udclow.model.state == RegisterEditor::Feedback; }));
    // Yellow after an accepted write; the Solar test below shows Red after a refused one.
    EXPECT_EQ(udclow.colourBox->color(), editorColours[Yellow]);
    ASSERT_TRUE(runUntil([&] { return udclow.model.state == RegisterEditor::Ready; }));
    ASSERT_EQ(putForward.size(), 2u);
    // The write goes to index 120 while reads come from index 50.
    EXPECT_EQ(putForward[0].request, Request::write(120, 480));
    EXPECT_EQ(putForward[1].request, Request::read(50));
    EXPECT_EQ(slotsUsed(), std::set<std::uint64_t>{1});
    EXPECT_DOUBLE_EQ(udclow.spinner->value(), 47.9) << "what index 50 holds";
    EXPECT_EQ(device.registers[120], std::vector<std::uint16_t>{480});
}

TEST_F(PollingPass, SolarAndWindSendInTheirSlotsAndARefusedWriteReadsBack) {
    // Register 52 holds 1 and refuses writes, so the device answers the write with an exception
    // and keeps 1.
    device.registers[52] = {1};
    // These four registers and the 32 from 80 to 111 make 36, the number of reads expected from
    // the Wind panel below.
    for (int i : {46, 51, 79, 39}) {
        device.registers[static_cast<std::uint8_t>(i)] = {100};
    }
    for (int i = 80; i <= 111; ++i) {
        device.registers[static_cast<std::uint8_t>(i)] = {static_cast<std::uint16_t>(i)};
    }
    device.refusedWrites.insert(52);

    deviceType(4);
    WriteSingle& tracking = *window->solar->singles[0];
    ASSERT_TRUE(runUntil([&] { return tracking.editor->model.state == RegisterEditor::Ready; }));
    EXPECT_EQ(slotsUsed(), std::set<std::uint64_t>{2});
    EXPECT_DOUBLE_EQ(tracking.editor->spinner->value(), 1.0);

    // The send button follows the edit in the next pass, before the editor's tick.
    tracking.editor->spinner->value(2);
    tracking.editor->spinner->do_callback();
    // The pass after the edit shows the send button, and the pass after the send hides it again.
    window->pass();
    ASSERT_TRUE(tracking.sendButton->shown);
    tracking.sendButton->arrowButton->do_callback();
    window->pass();
    EXPECT_FALSE(tracking.sendButton->shown);
    putForward.clear();
    ASSERT_TRUE(runUntil([&] { return tracking.editor->model.state == RegisterEditor::Feedback; }));
    // Red for the write the device refused. Green returns once the read-back arrives.
    EXPECT_EQ(tracking.editor->colourBox->color(), editorColours[Red]);
    ASSERT_TRUE(runUntil([&] { return tracking.editor->model.state == RegisterEditor::Ready; }));
    EXPECT_EQ(tracking.editor->colourBox->color(), editorColours[Green]);
    EXPECT_DOUBLE_EQ(tracking.editor->spinner->value(), 1.0) << "the device kept 1";
    ASSERT_EQ(putForward.size(), 2u);
    EXPECT_EQ(putForward[0].request, Request::write(52, 2));
    EXPECT_EQ(putForward[1].request, Request::read(52));

    // Switching to Wind moves the polling to slot 3 and disables the Solar editor.
    deviceType(5);
    putForward.clear();
    ASSERT_TRUE(runUntil([&] { return allIn(*window->wind, RegisterEditor::Ready); }));
    EXPECT_EQ(slotsUsed(), std::set<std::uint64_t>{3});
    EXPECT_EQ(putForward.size(), 36u);
    EXPECT_EQ(tracking.editor->model.state, RegisterEditor::Disabled);
    EXPECT_EQ(window->wind->curves[3]->editors[7]->model.deviceValue, 11.1); // index 111, tenths
}

// A write that is queued when its tab disappears must never reach the port.
TEST_F(PollingPass, NothingOfARemovedTabLeavesForTheDevice) {
    for (int i = 39; i <= 166; ++i) {
        device.registers[static_cast<std::uint8_t>(i)] = {static_cast<std::uint16_t>(i)};
    }
    deviceType(82);
    DevicePanel& battery = *window->battery;
    ASSERT_TRUE(runUntil([&] { return allIn(battery, RegisterEditor::Ready); }));

    RegisterEditor& udclow = *battery.singles[0]->editor;
    udclow.spinner->value(48.0);
    udclow.spinner->do_callback();
    // send() queues the write directly, without the send button and without a pass.
    udclow.send();
    deviceType(0); // the device type changed before the write could leave
    putForward.clear();
    const std::size_t heard = device.heard.size();
    // The condition never holds, so all 2000 passes run: 1 s of virtual time in which nothing may
    // be put forward or heard.
    runUntil([] { return false; }, 2000);
    EXPECT_TRUE(putForward.empty());
    EXPECT_EQ(device.heard.size(), heard);
    // Register 120 still holds the 120 the loop above wrote, so the write of 480 never arrived.
    EXPECT_EQ(device.registers[120], std::vector<std::uint16_t>{120});
}
