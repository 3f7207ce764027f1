// A device that acknowledges a write for another register than the one written: the whole
// program does not take that for an acknowledgement. The editor never shows "acknowledged"
// (yellow); it shows the failed write (red), and the line log counts the answer as one that
// does not fit its request.
#include "support/program.hpp"

using namespace quarn;
using namespace quarn::test;
using gui::RegisterEditor;

namespace {

class AnswerFit : public ProgramTest {
protected:
    bool connectAndFill() {
        return connectAndIdentify() && runUntil([this] { return displayFull(); }, 6'000'000);
    }
    Fl_Color colourOf(const RegisterEditor& editor) { return editor.colourBox->color(); }
};

} // namespace

TEST_F(AnswerFit, WriteAcknowledgedForTheNextRegisterIsNotPaintedAcknowledged) {
    ASSERT_TRUE(connectAndFill());
    gui::WriteSingle& udclow = *window->battery->singles[0]; // reads 50, writes 120
    RegisterEditor& editor = *udclow.editor;
    ASSERT_EQ(editor.model.state, polling::Editor::Ready);
    device.setFault(
        simulator::FaultSwitch{.fault = simulator::Fault::EchoNextRegister, .onlyRegister = 120});
    const std::uint64_t notFittingBefore =
        window->lineLog.counters.count(protocol::ExchangeOutcome::AnswerDoesNotFit);

    udclow.editor->spinner->value(47.3);
    udclow.editor->spinner->do_callback();
    pass(); // the send button shows its arrow from the next pass
    ASSERT_TRUE(udclow.sendButton->arrowButton->visible());
    udclow.sendButton->arrowButton->do_callback();

    bool yellow = false;
    const bool red = runUntil(
        [&] {
            yellow = yellow || colourOf(editor) == gui::editorColours[gui::Yellow];
            return colourOf(editor) == gui::editorColours[gui::Red];
        },
        2'000'000);
    EXPECT_TRUE(red);
    EXPECT_FALSE(yellow);
    EXPECT_EQ(device.faultsInjected(), 1U);
    EXPECT_EQ(window->lineLog.counters.count(protocol::ExchangeOutcome::AnswerDoesNotFit),
              notFittingBefore + 1);

    // The device did take the write; the read-back after the failure shows what it holds.
    ASSERT_TRUE(runUntil([&] { return editor.model.state == polling::Editor::Ready; }, 7'000'000));
    EXPECT_FALSE(yellow);
    EXPECT_DOUBLE_EQ(editor.spinner->value(), 47.3);
}
