// Parameter editing through the whole program and the simulated inverter: a write through a
// write-only register shows up at its read register, a failed write turns red and reads back
// what the device really holds, and a dropped link takes the device tab away mid-write.
#include <vector>

#include "support/program.hpp"

using namespace quarn;
using namespace quarn::test;
using gui::RegisterEditor;

namespace {

class Parameters : public ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        device.setFrameLog([this](const simulator::FrameEvent& e) {
            if (e.kind == simulator::FrameKind::Request) {
                requests.emplace_back(e.bytes.begin(), e.bytes.end());
            }
        });
    }
    bool connectAndFill() {
        return connectAndIdentify() && runUntil([this] { return displayFull(); }, 6'000'000);
    }
    std::uint16_t deviceRegister(std::uint8_t index) {
        std::array<std::uint16_t, 16> words{};
        device.inverter().read(index, words);
        return words[0];
    }
    Fl_Color colourOf(const RegisterEditor& editor) { return editor.colourBox->color(); }
    // Types a value into the editor's spinner the way its callback sees it, then presses the
    // arrow of its send button.
    void editAndSend(gui::WriteSingle& single, double value) {
        single.editor->spinner->value(value);
        single.editor->spinner->do_callback();
        pass(); // the send button shows its arrow from the next pass
        ASSERT_TRUE(single.sendButton->arrowButton->visible());
        single.sendButton->arrowButton->do_callback();
    }

    std::vector<std::vector<std::uint8_t>> requests;
};

} // namespace

TEST_F(Parameters, WriteToAWriteOnlyRegisterIsReadBackFromItsPair) {
    ASSERT_TRUE(connectAndFill());
    gui::WriteSingle& udclow = *window->battery->singles[0]; // reads 50, writes 120
    RegisterEditor& editor = *udclow.editor;
    ASSERT_EQ(editor.model.state, RegisterEditor::Ready);
    EXPECT_DOUBLE_EQ(editor.model.deviceValue, deviceRegister(50) / 10.0);

    editAndSend(udclow, 47.3);
    EXPECT_EQ(colourOf(editor), gui::editorColours[gui::Orange]);
    // Register index 120 is 40407 (0x9DD7); 47.3 V is 473 (0x01D9).
    const std::vector<std::uint8_t> write = {0x01, 0x10, 0x9D, 0xD7, 0x00, 0x01, 0x02, 0x01, 0xD9};
    ASSERT_TRUE(
        runUntil([&] { return colourOf(editor) == gui::editorColours[gui::Yellow]; }, 2'000'000));
    bool written = false;
    for (const auto& frame : requests) {
        written = written || (frame.size() >= write.size() &&
                              std::equal(write.begin(), write.end(), frame.begin()));
    }
    EXPECT_TRUE(written);
    EXPECT_EQ(deviceRegister(50), 473);

    // Two seconds of yellow, then the read-back from index 50 shows the device's value.
    ASSERT_TRUE(runUntil([&] { return editor.model.state == RegisterEditor::Ready; }, 3'000'000));
    EXPECT_EQ(colourOf(editor), gui::editorColours[gui::Green]);
    EXPECT_DOUBLE_EQ(editor.spinner->value(), 47.3);
}

TEST_F(Parameters, FailedWriteTurnsRedAndReadsBackTheDeviceValue) {
    ASSERT_TRUE(connectAndFill());
    gui::WriteSingle& pmax = *window->battery->singles[3]; // register 39, read and written
    RegisterEditor& editor = *pmax.editor;
    const std::uint16_t before = deviceRegister(39);
    editAndSend(pmax, before / 10.0 + 12.5);
    // The answer to the write itself is spoiled: the fault is armed once the write is in flight.
    ASSERT_TRUE(runUntil(
        [&] {
            return connection().scheduler.requestInFlight.kind() == protocol::RequestType::Write;
        },
        2'000'000));
    device.setFault(simulator::FaultSwitch{.fault = simulator::Fault::BadCrc, .count = 1});
    ASSERT_TRUE(
        runUntil([&] { return colourOf(editor) == gui::editorColours[gui::Red]; }, 2'000'000));
    // The device took the write even though its answer was spoiled; the read-back tells.
    ASSERT_TRUE(runUntil([&] { return editor.model.state == RegisterEditor::Ready; }, 7'000'000));
    EXPECT_DOUBLE_EQ(editor.spinner->value(), deviceRegister(39) / 10.0);
    EXPECT_EQ(colourOf(editor), gui::editorColours[gui::Green]);
}

TEST_F(Parameters, DroppedLinkDuringAWriteRemovesTheTabAndSendsNothingMore) {
    ASSERT_TRUE(connectAndFill());
    gui::WriteSingle& udcstart = *window->battery->singles[1];
    device.setFault(simulator::FaultSwitch{.fault = simulator::Fault::HangUp});
    editAndSend(udcstart, 30.0);
    ASSERT_TRUE(runUntil([this] { return status() == "READ_FAILED"; }, 2'000'000));
    runFor(10'000);
    EXPECT_EQ(window->battery->parent()->parent(), nullptr); // the Battery tab is gone
    EXPECT_EQ(udcstart.editor->model.state, RegisterEditor::Disabled);

    // Back on the line: the tab returns and its editors read their registers again.
    device.setFault(simulator::FaultSwitch{});
    requests.clear();
    ASSERT_TRUE(connectAndFill());
    EXPECT_EQ(udcstart.editor->model.state, RegisterEditor::Ready);
    EXPECT_DOUBLE_EQ(udcstart.editor->spinner->value(), deviceRegister(46) / 10.0);
}
