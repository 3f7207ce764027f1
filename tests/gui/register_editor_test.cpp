// The register editor's state machine on the virtual clock, the send button beside it, the curve
// row with its shared arrow and inner round robin, and the round robin of a parameter panel.
// The widgets are built in a group of their own; no window or display is needed.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <limits>
#include <memory>
#include <vector>

#include <FL/Fl.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input_.H>
#include <FL/Fl_Spinner.H>
#include <FL/Fl_Window.H>

#include "gui/parameters/curve.hpp"
#include "gui/parameters/register_editor.hpp"
#include "gui/parameters/round_robin.hpp"
#include "gui/parameters/write_single.hpp"
#include "polling/device_parameters.hpp"
#include "support/virtual_time.hpp"

using quarn::gui::Curve;
using quarn::gui::editorColours;
using quarn::gui::RegisterEditor;
using quarn::gui::WriteSingle;
using quarn::polling::DeviceParameters;
using quarn::polling::ElementRow;
namespace converters = quarn::gui::converters;
using quarn::protocol::Request;
using quarn::protocol::RequestType;
using quarn::protocol::Response;
using quarn::protocol::ResponseType;
using quarn::test::VirtualTime;

namespace {

Response response(ResponseType type, std::initializer_list<std::uint16_t> words = {}) {
    Response r;
    r.type = static_cast<std::uint8_t>(type);
    std::size_t i = 0;
    for (std::uint16_t w : words) {
        r.words[i++] = w;
    }
    return r;
}
Response value16(std::uint16_t w) {
    return response(ResponseType::Value16, {w});
}
Response writeAck(std::uint16_t index) {
    return response(ResponseType::WriteAck, {index});
}
Response exception() {
    return response(ResponseType::Exception, {1, 1});
}
Request read(std::uint8_t index) {
    return Request(RequestType::Read, index);
}
Request write(std::uint8_t index, std::uint16_t value) {
    return Request(RequestType::Write, std::uint64_t{index} | std::uint64_t{value} << 16);
}

constexpr Fl_Color green = editorColours[quarn::gui::Green];
constexpr Fl_Color blue = editorColours[quarn::gui::Blue];
constexpr Fl_Color orange = editorColours[quarn::gui::Orange];
constexpr Fl_Color yellow = editorColours[quarn::gui::Yellow];
constexpr Fl_Color red = editorColours[quarn::gui::Red];

// "UDCLOW": read index 50, write index 120, tenths of a volt, 0.1 to 6550.0 in steps of 0.1.
class Editor : public ::testing::Test {
protected:
    void SetUp() override {
        editor = std::make_unique<RegisterEditor>(10, 20, 120, 45, 1, 0.1, 6550.0, 0.1, 50, 120,
                                                  converters::ToRegisterDeci{},
                                                  converters::FromRegisterDeci{});
        group.end();
    }

    static std::int64_t now() { return VirtualTime::micros; }
    // A pass in which the editor may send, with no answer.
    Request offer() { return editor->tick(true, {}, {}, now()); }
    // A pass in which it may not send, with no answer.
    Request idle() { return editor->tick(false, {}, {}, now()); }
    // A pass that brings the answer to the editor's own request.
    void answer(const Response& r) { editor->tick(false, r, editor->model.lastSent, now()); }
    // The user changes the spinner: FLTK sets the value, then calls the spinner's callback.
    void userSets(double value) {
        editor->spinner->value(value);
        editor->spinner->do_callback();
    }
    Fl_Color colour() const { return editor->colourBox->color(); }
    bool shown() const {
        EXPECT_EQ(editor->spinner->visible(), editor->colourBox->visible());
        return editor->spinner->visible() != 0;
    }
    // Enabled and read: Ready with the register word shown.
    void readDeviceValue(std::uint16_t word) {
        editor->enable();
        ASSERT_EQ(offer(), read(50));
        answer(value16(word));
        ASSERT_EQ(editor->model.state, RegisterEditor::Ready);
    }

    Fl_Group group{0, 0, 300, 100};
    std::unique_ptr<RegisterEditor> editor; // destroyed before the group, as in a WriteSingle
};

} // namespace

TEST_F(Editor, StartsDisabledAndHiddenAndSendsNothing) {
    EXPECT_EQ(editor->model.state, RegisterEditor::Disabled);
    EXPECT_FALSE(shown());
    EXPECT_EQ(editor->colourBox->box(), FL_RFLAT_BOX);
    EXPECT_EQ(editor->spinner->x(), 15);
    EXPECT_EQ(editor->spinner->y(), 25);
    EXPECT_EQ(editor->spinner->w(), 110);
    EXPECT_EQ(editor->spinner->h(), 35);
    EXPECT_TRUE(offer().isEmpty());
    answer(value16(480)); // nobody asked
    EXPECT_EQ(editor->model.state, RegisterEditor::Disabled);
    EXPECT_FALSE(shown());
}

TEST_F(Editor, ReadsWhenEnabledAndRepeatsUntilAValue16Comes) {
    editor->enable();
    EXPECT_EQ(editor->model.state, RegisterEditor::ReadDue);
    EXPECT_TRUE(idle().isEmpty()); // waits for a pass that lets it send
    EXPECT_EQ(editor->model.state, RegisterEditor::ReadDue);
    EXPECT_EQ(offer(), read(50)); // built and put forward in the same pass
    EXPECT_EQ(editor->model.state, RegisterEditor::Reading);
    // While it is out, no pass lets anybody send; the editor waits for the answer.
    EXPECT_TRUE(idle().isEmpty());
    EXPECT_EQ(editor->model.state, RegisterEditor::Reading);

    // Anything but a Value16 to our read asks again; the editor stays hidden meanwhile.
    const Response notAValue[] = {exception(), Response::empty(),
                                  response(ResponseType::Value32, {1, 2}),
                                  response(ResponseType::WriteAck, {50})};
    for (const Response& r : notAValue) {
        answer(r);
        EXPECT_EQ(editor->model.state, RegisterEditor::Reading) << "type " << int{r.type};
        EXPECT_FALSE(shown());
        EXPECT_TRUE(idle().isEmpty());
        EXPECT_EQ(offer(), read(50)) << "type " << int{r.type};
    }
    // Answers to other requests are not ours.
    editor->tick(false, value16(7), read(51), now());
    editor->tick(false, value16(7), write(120, 7), now());
    EXPECT_EQ(editor->model.state, RegisterEditor::Reading);

    answer(value16(480));
    EXPECT_EQ(editor->model.state, RegisterEditor::Ready);
    EXPECT_TRUE(shown());
    EXPECT_EQ(colour(), green);
    EXPECT_DOUBLE_EQ(editor->model.deviceValue, 48.0);
    EXPECT_DOUBLE_EQ(editor->spinner->value(), 48.0);
    // A Ready editor never reads again by itself.
    VirtualTime::advance(60'000'000);
    EXPECT_TRUE(offer().isEmpty());
}

TEST_F(Editor, DeviceValuesOutsideTheRangeAreShownAsTheyAre) {
    for (std::uint16_t word : {std::uint16_t{0}, std::uint16_t{65535}}) {
        readDeviceValue(word);
        EXPECT_DOUBLE_EQ(editor->spinner->value(), word / 10.0);
        EXPECT_EQ(colour(), green);
    }
}

TEST_F(Editor, EditsBeyondHalfAStepTurnBlue) {
    readDeviceValue(480);
    struct Case {
        double spinner;
        bool edited;
    };
    const Case cases[] = {
        {48.04, false}, {47.96, false}, {48.06, true},  {47.94, true},
        {48.1, true},   {48.0, false},  {6550.0, true}, {0.1, true},
    };
    for (const Case& c : cases) {
        userSets(c.spinner);
        EXPECT_EQ(editor->edited(), c.edited) << c.spinner;
        EXPECT_EQ(colour(), c.edited ? blue : green) << c.spinner;
        EXPECT_EQ(editor->model.state, RegisterEditor::Ready);
        EXPECT_DOUBLE_EQ(editor->spinner->value(), c.spinner) << "Ready keeps the edit";
    }
    // Within half a step send does nothing.
    userSets(48.04);
    editor->send();
    EXPECT_EQ(editor->model.state, RegisterEditor::Ready);
    EXPECT_TRUE(offer().isEmpty());
}

// Escape as FLTK delivers it to the spinner (the parent of its text field, which leaves the key).
// True when the editor took it.
bool pressEscape(Fl_Spinner& spinner) {
    Fl::e_keysym = FL_Escape;
    const bool taken = spinner.handle(FL_KEYBOARD) != 0;
    Fl::e_keysym = 0;
    return taken;
}

TEST_F(Editor, EscapeDropsAnEntryNotSentAndLeavesTheKeyOtherwise) {
    struct Case {
        const char* name;
        double entry;      // set and taken by the editor; 0: none
        const char* typed; // typed into the text field, not yet taken; null: none
        bool taken;        // Escape is the editor's; otherwise it goes on to the window
    };
    const Case cases[] = {
        {"an edited value, blue", 52.3, nullptr, true},
        {"a value typed and not yet taken", 0, "61.5", true},
        {"both", 52.3, "61.5", true},
        {"nothing entered", 0, nullptr, false},
        {"an entry within half a step", 48.04, nullptr, false},
    };
    for (const Case& c : cases) {
        readDeviceValue(480);
        auto* text = static_cast<Fl_Input_*>(editor->spinner->child(0));
        if (c.entry != 0) {
            userSets(c.entry);
        }
        if (c.typed != nullptr) {
            text->value(c.typed);
            text->set_changed();
        }
        EXPECT_EQ(pressEscape(*editor->spinner), c.taken) << c.name;
        if (!c.taken) {
            continue;
        }
        EXPECT_FALSE(editor->edited()) << c.name;
        EXPECT_EQ(colour(), green) << c.name;
        EXPECT_DOUBLE_EQ(editor->spinner->value(), 48.0) << c.name;
        EXPECT_DOUBLE_EQ(std::atof(text->value()), 48.0) << c.name << ": " << text->value();
        EXPECT_EQ(text->changed(), 0U) << c.name;
        // Nothing is left to send.
        editor->send();
        EXPECT_EQ(editor->model.state, RegisterEditor::Ready) << c.name;
        EXPECT_TRUE(offer().isEmpty()) << c.name;
        text->clear_changed();
    }
}

TEST_F(Editor, AcknowledgedWriteIsYellowForTwoSecondsThenReadBack) {
    readDeviceValue(500);
    userSets(48.0);
    editor->send();
    EXPECT_EQ(editor->model.state, RegisterEditor::Writing);
    EXPECT_EQ(colour(), orange);
    EXPECT_DOUBLE_EQ(editor->model.deviceValue, 48.0);
    EXPECT_TRUE(idle().isEmpty()); // waits for its turn
    EXPECT_EQ(offer(), write(120, 480));
    idle(); // no answer yet
    EXPECT_EQ(colour(), orange);

    answer(writeAck(120));
    const std::int64_t answeredAt = now();
    EXPECT_EQ(editor->model.state, RegisterEditor::Feedback);
    EXPECT_EQ(colour(), yellow);
    EXPECT_EQ(editor->model.deadline, answeredAt + 2'000'000);

    VirtualTime::micros = answeredAt + 2'000'000;
    EXPECT_TRUE(offer().isEmpty()); // not yet past the deadline
    EXPECT_EQ(editor->model.state, RegisterEditor::Feedback);
    VirtualTime::micros = answeredAt + 2'000'001;
    EXPECT_TRUE(idle().isEmpty()); // built in this pass, leaves at the next chance
    EXPECT_EQ(editor->model.state, RegisterEditor::Reading);
    EXPECT_EQ(colour(), yellow);
    EXPECT_EQ(offer(), read(50));
    EXPECT_EQ(colour(), yellow); // until the read-back's answer

    answer(value16(481)); // the device keeps what it likes
    EXPECT_EQ(editor->model.state, RegisterEditor::Ready);
    EXPECT_EQ(colour(), green);
    EXPECT_DOUBLE_EQ(editor->spinner->value(), 48.1);
    EXPECT_DOUBLE_EQ(editor->model.deviceValue, 48.1);
}

TEST_F(Editor, WriteNotAcknowledgedIsRedForFiveSecondsThenShowsTheDeviceValue) {
    const Response refusals[] = {exception(), Response::empty(), value16(480),
                                 response(ResponseType::Ack38, {1})};
    for (const Response& refusal : refusals) {
        readDeviceValue(500);
        userSets(48.0);
        editor->send();
        ASSERT_EQ(offer(), write(120, 480));
        answer(refusal);
        const std::int64_t answeredAt = now();
        EXPECT_EQ(editor->model.state, RegisterEditor::Feedback) << "type " << int{refusal.type};
        EXPECT_EQ(colour(), red);
        VirtualTime::micros = answeredAt + 5'000'000;
        EXPECT_TRUE(offer().isEmpty());
        VirtualTime::micros = answeredAt + 5'000'001;
        EXPECT_EQ(offer(), read(50));
        EXPECT_EQ(colour(), red);
        answer(value16(500));
        EXPECT_EQ(colour(), green);
        EXPECT_DOUBLE_EQ(editor->spinner->value(), 50.0) << "back to what the device holds";
    }
}

TEST_F(Editor, NoAnswerInAPassIsNotTheAnswerToAWrite) {
    readDeviceValue(500);
    EXPECT_TRUE(offer().isEmpty()); // lastSent is now the empty request
    userSets(48.0);
    editor->send();
    // Passes without an answer carry the empty request, which equals lastSent.
    editor->tick(false, {}, {}, now());
    EXPECT_EQ(editor->model.state, RegisterEditor::Writing);
    EXPECT_EQ(colour(), orange);
    EXPECT_EQ(offer(), write(120, 480));
}

TEST_F(Editor, EditsOutsideReadyAreUndoneAtOnce) {
    readDeviceValue(500);
    const auto expectUndone = [&](const char* where) {
        const RegisterEditor::State before = editor->model.state;
        const Fl_Color colourBefore = colour();
        userSets(12.3);
        EXPECT_DOUBLE_EQ(editor->spinner->value(), editor->model.deviceValue) << where;
        EXPECT_EQ(editor->model.state, before) << where;
        EXPECT_EQ(colour(), colourBefore) << where;
    };
    editor->enable(); // visible, a read due
    expectUndone("ReadDue");
    offer();
    expectUndone("Reading");
    answer(value16(500));
    userSets(48.0);
    editor->send();
    expectUndone("Writing");
    EXPECT_DOUBLE_EQ(editor->spinner->value(), 48.0); // the value being written
    offer();
    answer(writeAck(120));
    expectUndone("Feedback");
}

TEST_F(Editor, DisableDuringAWriteDropsItAndIgnoresTheLateAnswer) {
    readDeviceValue(500);
    userSets(48.0);
    editor->send();
    // Removed before the write could leave: it never reaches the device.
    editor->disable();
    EXPECT_EQ(editor->model.state, RegisterEditor::Disabled);
    EXPECT_FALSE(shown());
    EXPECT_TRUE(offer().isEmpty());

    editor->enable();
    EXPECT_EQ(offer(), read(50)); // a fresh read, not the old write
    answer(value16(500));
    userSets(48.0);
    editor->send();
    ASSERT_EQ(offer(), write(120, 480));
    editor->disable(); // removed while the write is in flight
    answer(writeAck(120));
    EXPECT_EQ(editor->model.state, RegisterEditor::Disabled);
    EXPECT_FALSE(shown());
    VirtualTime::advance(10'000'000);
    EXPECT_TRUE(offer().isEmpty());

    // Back again before the answer: the late answer still changes nothing.
    ASSERT_EQ(editor->model.lastSent, Request::empty());
    editor->tick(false, writeAck(120), write(120, 480), now());
    editor->enable();
    editor->tick(false, writeAck(120), write(120, 480), now());
    EXPECT_EQ(editor->model.state, RegisterEditor::ReadDue);
    EXPECT_EQ(offer(), read(50));
}

TEST_F(Editor, LateWriteAnswerAfterReEnableIsNotTakenForTheRead) {
    readDeviceValue(500);
    userSets(48.0);
    editor->send();
    ASSERT_EQ(offer(), write(120, 480));
    editor->disable();
    editor->enable(); // the tab came back while the write was still out
    editor->tick(false, writeAck(120), write(120, 480), now());
    EXPECT_EQ(editor->model.state, RegisterEditor::ReadDue);
    EXPECT_EQ(colour(), orange) << "the look is kept until the read";
    EXPECT_EQ(offer(), read(50));
    answer(value16(480));
    EXPECT_EQ(colour(), green);
}

TEST(SingleEditor, ArrowFollowsTheEditAndSendsIt) {
    static constexpr ElementRow sBioOff[] = {quarn::polling::single(
        "S_BIOFF", "", 52, 52, 0, 2.0, 1.0, quarn::polling::Conversion::Whole)};
    DeviceParameters model(0, sBioOff);
    Fl_Group group(0, 0, 700, 200);
    auto* single = new WriteSingle(20, 260, 161, 65, model.elements[0]);
    group.end();
    // Layout: caption 19 high, editor and button 45 below it.
    EXPECT_EQ(single->labelBox->y(), 260);
    EXPECT_EQ(single->labelBox->h(), 19);
    EXPECT_EQ(single->labelBox->w(), 161 - 30 - 1);
    EXPECT_EQ(single->labelBox->labelsize(), 12);
    EXPECT_EQ(single->labelBox->align(), FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
    EXPECT_EQ(single->editor->colourBox->y(), 279);
    EXPECT_EQ(single->editor->colourBox->h(), 45);
    EXPECT_EQ(single->sendButton->x(), 20 + 161 - 30);
    EXPECT_EQ(single->sendButton->y(), 279);
    EXPECT_EQ(single->sendButton->w(), 30);
    EXPECT_STREQ(single->sendButton->arrowButton->label(), "@+5>");

    const auto tick = [&](bool maySend, const Response& r = {}) {
        return single->tick(maySend, r, r.isEmpty() ? Request{} : single->editor->model.lastSent,
                            VirtualTime::micros);
    };
    const auto arrowShown = [&] {
        const bool arrow = single->sendButton->arrowButton->visible() != 0;
        EXPECT_NE(arrow, single->sendButton->unitBox->visible() != 0) << "arrow or unit";
        EXPECT_EQ(arrow, single->sendButton->shown);
        return arrow;
    };
    EXPECT_FALSE(arrowShown());
    single->enable();
    EXPECT_EQ(tick(true), read(52));
    tick(false, value16(1));
    EXPECT_FALSE(arrowShown());

    single->editor->spinner->value(2);
    single->editor->spinner->do_callback();
    EXPECT_FALSE(arrowShown()); // the button follows at the next tick
    tick(false);
    EXPECT_TRUE(arrowShown());
    single->sendButton->arrowButton->do_callback();
    EXPECT_EQ(single->editor->model.state, RegisterEditor::Writing);
    tick(false);
    EXPECT_FALSE(arrowShown()); // no longer Ready: unit text back
    EXPECT_EQ(tick(true), write(52, 2));
    tick(false, writeAck(52));
    EXPECT_FALSE(arrowShown());

    // Edited again, then the tab goes: the arrow goes with it at once.
    VirtualTime::advance(2'000'001);
    EXPECT_EQ(tick(true), read(52));
    tick(false, value16(2));
    single->editor->spinner->value(0);
    single->editor->spinner->do_callback();
    tick(false);
    EXPECT_TRUE(arrowShown());
    single->disable();
    EXPECT_FALSE(arrowShown());
    EXPECT_FALSE(single->editor->spinner->visible());
}

namespace {

// Escape as FLTK delivers a key: to the widget with the keyboard focus, then to each of its
// parents until one takes it. True when one did.
bool escapeToFocus() {
    Fl::e_keysym = FL_Escape;
    bool taken = false;
    for (Fl_Widget* w = Fl::focus(); w != nullptr && !taken; w = w->parent()) {
        taken = w->handle(FL_KEYBOARD) != 0;
    }
    Fl::e_keysym = 0;
    return taken;
}

// A shown window that holds `group` while it lives: FLTK keeps a keyboard focus only inside a
// window that has it. The group is handed back, not deleted, at the end.
class WindowAround {
public:
    explicit WindowAround(Fl_Group& group) : held(group) {
        window.end();
        window.add(group);
        window.show();
        Fl::check();
    }
    ~WindowAround() {
        Fl::focus(nullptr);
        window.hide();
        window.remove(held);
    }

private:
    Fl_Group& held;
    Fl_Window window{0, 0, 700, 800};
};

// The spinner whose text field holds the keyboard focus, or null.
const Fl_Spinner* spinnerWithFocus() {
    return Fl::focus() != nullptr ? dynamic_cast<const Fl_Spinner*>(Fl::focus()->parent())
                                  : nullptr;
}

} // namespace

TEST(SingleEditor, EscapeOnTheArrowDropsTheEntryAndGivesTheFieldTheFocus) {
    static constexpr ElementRow sBioOff[] = {quarn::polling::single(
        "S_BIOFF", "", 52, 52, 0, 2.0, 1.0, quarn::polling::Conversion::Whole)};
    DeviceParameters model(0, sBioOff);
    Fl_Group group(0, 0, 700, 400);
    auto* single = new WriteSingle(20, 260, 161, 65, model.elements[0]);
    group.end();
    const WindowAround shown(group);
    const auto tick = [&](bool maySend, const Response& r = {}) {
        return single->tick(maySend, r, r.isEmpty() ? Request{} : single->editor->model.lastSent,
                            VirtualTime::micros);
    };
    single->enable();
    ASSERT_EQ(tick(true), read(52));
    tick(false, value16(1));
    single->editor->spinner->value(2);
    single->editor->spinner->do_callback();
    tick(false);
    ASSERT_TRUE(single->sendButton->shown);
    ASSERT_EQ(single->editor->colourBox->color(), blue);
    ASSERT_NE(single->sendButton->arrowButton->take_focus(), 0);
    ASSERT_EQ(Fl::focus(), single->sendButton->arrowButton.get());

    EXPECT_TRUE(escapeToFocus());
    EXPECT_FALSE(single->editor->edited());
    EXPECT_EQ(single->editor->colourBox->color(), green);
    EXPECT_DOUBLE_EQ(single->editor->spinner->value(), 1.0);
    EXPECT_FALSE(single->sendButton->shown); // the unit text is back, at once
    EXPECT_FALSE(single->sendButton->arrowButton->visible());
    EXPECT_EQ(spinnerWithFocus(), single->editor->spinner.get()) << "the keyboard stays here";
    // Nothing is left to send, and a pass keeps it so.
    EXPECT_TRUE(tick(true).isEmpty());
    EXPECT_FALSE(single->sendButton->shown);

    // With nothing left to drop, Escape in the field goes on to the window.
    EXPECT_FALSE(escapeToFocus());
}

namespace {

// Battery element 15: ten DAC points, registers 157 to 166, at the program's place and width.
class CurveRow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_STREQ(model.elements[0].row->caption, "UsolCor_KL    X 0\u20269");
        ASSERT_EQ(model.editors.size(), 10u);
        ASSERT_EQ(model.editors[9].readIndex, 166);
        row = new Curve(20, 585, 660, 65, model.elements[0]);
        group.end();
    }
    Request tick(bool maySend, const Response& r = {}, const Request& answered = {}) {
        return row->tick(maySend, r, answered, VirtualTime::micros);
    }
    // Enables the row and answers each point's read with 10 * (point + 1).
    void readAll() {
        row->enable();
        for (std::size_t i = 0; i < 10; ++i) {
            const Request r = tick(true);
            ASSERT_EQ(r, read(static_cast<std::uint8_t>(157 + i)));
            tick(false, value16(static_cast<std::uint16_t>(10 * (i + 1))), r);
        }
    }
    void userSets(std::size_t point, double value) {
        row->editors[point]->spinner->value(value);
        row->editors[point]->spinner->do_callback();
    }
    bool arrowShown() const { return row->sendButton->shown; }

    DeviceParameters model{0, std::span(quarn::polling::batteryElements).subspan(15, 1)};
    Fl_Group group{0, 0, 700, 800};
    Curve* row = nullptr;
};

} // namespace

TEST_F(CurveRow, CellsOneCellCaptionAndButtonAfterTheLastCell) {
    for (std::size_t i = 0; i < 10; ++i) {
        EXPECT_EQ(row->editors[i]->colourBox->x(), 20 + 1 + 63 * static_cast<int>(i));
        EXPECT_EQ(row->editors[i]->colourBox->w(), 62);
        EXPECT_EQ(row->editors[i]->colourBox->y(), 585 + 19);
        EXPECT_EQ(row->editors[i]->colourBox->h(), 45);
    }
    EXPECT_EQ(row->sendButton->x(), 20 + 631);
    EXPECT_EQ(row->sendButton->w(), 30);
    EXPECT_EQ(row->labelBox->x(), 20);
    EXPECT_EQ(row->labelBox->w(), 62);
    EXPECT_EQ(row->labelBox->h(), 19);
    EXPECT_STREQ(row->sendButton->unitBox->label(), "DAC");
}

TEST_F(CurveRow, PointsReadInTurnOnePerPass) {
    row->enable();
    // Each pass that lets the row send puts forward one read; its answer (here: a failure for
    // point 3) comes before the next such pass, as on the line.
    std::vector<Request> sent;
    for (int pass = 0; pass < 11; ++pass) {
        const Request r = tick(true);
        EXPECT_TRUE(tick(false).isEmpty());
        if (!r.isEmpty()) {
            sent.push_back(r);
            tick(false, r == read(160) ? Response::empty() : value16(1), r);
        }
    }
    ASSERT_EQ(sent.size(), 11u);
    for (std::size_t i = 0; i < 10; ++i) {
        EXPECT_EQ(sent[i], read(static_cast<std::uint8_t>(157 + i)));
    }
    // Point 3 asks again once the round has come back to it.
    EXPECT_EQ(sent[10], read(160));
    EXPECT_EQ(row->element.next, 4u);
    EXPECT_EQ(row->editors[3]->model.state, RegisterEditor::Reading);
}

TEST_F(CurveRow, ArrowWritesOnlyTheEditedPointsOnePerTurn) {
    readAll();
    EXPECT_FALSE(arrowShown());
    userSets(2, 31);
    userSets(7, 79);
    tick(false);
    EXPECT_TRUE(arrowShown());

    row->sendButton->arrowButton->do_callback();
    for (std::size_t i = 0; i < 10; ++i) {
        const bool written = i == 2 || i == 7;
        EXPECT_EQ(row->editors[i]->model.state,
                  written ? RegisterEditor::Writing : RegisterEditor::Ready)
            << "point " << i;
        EXPECT_EQ(row->editors[i]->colourBox->color(), written ? orange : green);
    }
    // One write per pass that lets the row send; the device acknowledges the first and
    // refuses the second.
    std::vector<Request> writes;
    for (int pass = 0; pass < 3; ++pass) {
        const Request r = tick(true);
        EXPECT_FALSE(arrowShown()) << "points are being written";
        if (!r.isEmpty()) {
            writes.push_back(r);
            tick(false, writes.size() == 1 ? writeAck(159) : exception(), r);
        }
    }
    EXPECT_EQ(writes, (std::vector<Request>{write(159, 31), write(164, 79)}));
    EXPECT_EQ(row->editors[2]->colourBox->color(), yellow);
    EXPECT_EQ(row->editors[7]->colourBox->color(), red);
    EXPECT_EQ(row->editors[0]->colourBox->color(), green);
}

TEST_F(CurveRow, ArrowStaysHiddenWhileAPointIsStillReading) {
    row->enable();
    for (std::size_t i = 0; i < 10; ++i) {
        const Request r = tick(true);
        // Point 4's read is refused; it stays Reading.
        tick(false, i == 4 ? exception() : value16(10), r);
    }
    ASSERT_EQ(row->editors[4]->model.state, RegisterEditor::Reading);
    userSets(0, 20);
    tick(false);
    EXPECT_FALSE(arrowShown());
    EXPECT_EQ(row->editors[0]->colourBox->color(), blue);
    EXPECT_EQ(tick(true), read(161));
    tick(false, value16(10), read(161));
    EXPECT_TRUE(arrowShown());

    row->disable();
    EXPECT_FALSE(arrowShown());
    for (const auto& editor : row->editors) {
        EXPECT_EQ(editor->model.state, RegisterEditor::Disabled);
        EXPECT_FALSE(editor->spinner->visible());
    }
}

TEST_F(CurveRow, EscapeOnTheArrowDropsEveryEditedPoint) {
    const WindowAround shown(group);
    readAll();
    userSets(2, 31);
    userSets(7, 79);
    tick(false);
    ASSERT_TRUE(arrowShown());
    ASSERT_NE(row->sendButton->arrowButton->take_focus(), 0);

    EXPECT_TRUE(escapeToFocus());
    EXPECT_FALSE(arrowShown());
    for (std::size_t i = 0; i < 10; ++i) {
        EXPECT_FALSE(row->editors[i]->edited()) << "point " << i;
        EXPECT_EQ(row->editors[i]->colourBox->color(), green) << "point " << i;
        EXPECT_DOUBLE_EQ(row->editors[i]->spinner->value(), 10.0 * static_cast<double>(i + 1))
            << "point " << i;
    }
    // The first point that was dropped takes the keyboard.
    EXPECT_EQ(spinnerWithFocus(), row->editors[2]->spinner.get());
    for (int pass = 0; pass < 3; ++pass) {
        EXPECT_TRUE(tick(true).isEmpty()) << "nothing is written";
    }
    // With nothing left to drop, Escape in a field goes on to the window.
    EXPECT_FALSE(escapeToFocus());
}

TEST(RoundRobin, OneRequestPerPassFromTheFirstAtOrAfterNext) {
    struct Case {
        std::vector<bool> wants; // which members have a request waiting
        std::uint64_t next;
        bool maySend;
        int chosen; // -1: none
        std::uint64_t nextAfter;
    };
    const Case cases[] = {
        {{true, true, true}, 0, true, 0, 1},
        {{true, true, true}, 1, true, 1, 2},
        {{true, true, true}, 2, true, 2, 0},
        {{true, false, false}, 1, true, 0, 1}, // wraps around
        {{false, false, true}, 0, true, 2, 0},
        {{false, false, false}, 2, true, -1, 2},
        {{true, true, true}, 1, false, -1, 1},
        {{true}, 0, true, 0, 0},
    };
    for (const Case& c : cases) {
        std::vector<int> ticked(c.wants.size(), 0);
        int maySendGiven = 0;
        std::uint64_t next = c.next;
        const Request r = quarn::gui::tickRoundRobin(
            c.wants.size(), next, c.maySend, [&](std::uint64_t i, bool maySend) {
                ++ticked[i];
                maySendGiven += maySend ? 1 : 0;
                return maySend && c.wants[i] ? read(static_cast<std::uint8_t>(i))
                                             : Request::empty();
            });
        const Request expected =
            c.chosen < 0 ? Request::empty() : read(static_cast<std::uint8_t>(c.chosen));
        EXPECT_EQ(r, expected) << "next " << c.next;
        EXPECT_EQ(next, c.nextAfter) << "next " << c.next;
        EXPECT_EQ(ticked, std::vector<int>(c.wants.size(), 1)) << "every member, every pass";
        if (c.chosen >= 0) {
            // maySend goes to the members up to and including the chosen one only.
            const auto n = static_cast<int>(c.wants.size());
            const int before = (c.chosen - static_cast<int>(c.next) + n) % n;
            EXPECT_EQ(maySendGiven, before + 1) << "next " << c.next;
        }
    }
}

namespace {

// One click on the spinner's up (steps > 0) or down arrow per step. Its children are the input,
// the up arrow above and the down arrow below.
void clickArrows(Fl_Spinner& spinner, int steps) {
    ASSERT_EQ(spinner.children(), 3);
    Fl_Widget* up = spinner.child(1);
    Fl_Widget* down = spinner.child(2);
    ASSERT_LT(up->y(), down->y());
    for (int i = 0; i < std::abs(steps); ++i) {
        (steps > 0 ? up : down)->do_callback();
    }
}

struct EditorSetup {
    const char* name;
    double minimum;
    double maximum;
    double step;
    quarn::gui::ToRegister toRegister;
    quarn::gui::FromRegister fromRegister;
};

} // namespace

// The spinner adds and subtracts its step in binary floating point (40.3 - 0.1 is
// 40.199999999999996); what is written must be the value the spinner shows, truncated only
// where the shown value itself lies between grid points.
TEST(SteppedEditor, WritesTheValueTheSpinnerShows) {
    constexpr double corLimit = 127.5 * 0.062055;
    const EditorSetup setups[] = {
        {"UDCLOW", 0.1, 6550.0, 0.1, converters::ToRegisterDeci{}, converters::FromRegisterDeci{}},
        {"Z_usolbatfilt", 0, 0.5, 0.02, converters::ToUsolBatFilt{}, converters::FromUsolBatFilt{}},
        {"UsolCor_KL Y", -corLimit, corLimit, 0.062055, converters::ToUsolCorKl{},
         converters::FromUsolCorKl{}},
        {"Ext10V_RED", -100.0, 100.0, 1.0, converters::ToRegister3x{},
         converters::FromRegister3x{}},
        {"Z_PT1WINDUSOL", 0.16, 20.4, 0.08, converters::ToWindUSol{}, converters::FromWindUSol{}},
    };
    enum Setup : std::uint8_t { Deci, BatFilt, CorKl, Percent, WindUSol };
    constexpr double onGrid = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        Setup setup;
        std::uint16_t word; // read from the device
        double typed;       // then typed, unless NaN
        int steps;          // then stepped up (> 0) or down
        std::uint16_t sent; // the word written
    };
    const Case cases[] = {
        {Deci, 403, onGrid, -1, 402}, // 40.3 down to 40.2, not 401
        {Deci, 3, onGrid, -1, 2},
        {Deci, 41, onGrid, 1, 42},
        {Deci, 480, onGrid, 3, 483},
        {Deci, 65500, onGrid, -10, 65490},
        {Deci, 1, onGrid, 5, 6},
        {Deci, 403, 40.25, -1, 401}, // 40.15 lies between the tenths: truncated
        {Deci, 403, 40.25, 2, 404},
        {Deci, 403, 23.87, 0, 238},
        {BatFilt, 25, onGrid, -4, 21},
        {BatFilt, 6, onGrid, 1, 7},
        {BatFilt, 3, onGrid, -1, 2},
        {BatFilt, 0, onGrid, 7, 7},
        {CorKl, 0, onGrid, 1, 1},
        {CorKl, 0, onGrid, 255, 255}, // -7.9120125 up to 7.9120125
        {CorKl, 255, onGrid, -255, 0},
        {CorKl, 31, onGrid, 1, 32},
        {CorKl, 127, onGrid, 1, 128},
        {CorKl, 128, onGrid, -1, 127},
        {CorKl, 100, 0.0, 0, 127},  // 0 lies half a step off the grid
        {CorKl, 100, 0.0, 1, 128},  // and stays off it
        {CorKl, 100, 0.0, -1, 126}, // negative: -0.062055 / 0.062055 + 127.5 is 126.5
        {Percent, 0, onGrid, 5, 5},
        {Percent, 50, onGrid, -30, 20},
        {WindUSol, 2, onGrid, 1, 3},
        {WindUSol, 2, onGrid, 12, 14},
        {WindUSol, 30, onGrid, -1, 28}, // 2.32 / 0.08 lies just below 29 and is truncated
    };
    for (const Case& c : cases) {
        const EditorSetup& setup = setups[c.setup];
        SCOPED_TRACE(::testing::Message() << setup.name << " word " << c.word << " typed "
                                          << c.typed << " steps " << c.steps);
        Fl_Group group(0, 0, 300, 100);
        auto editor = std::make_unique<RegisterEditor>(10, 20, 120, 45, 1, setup.minimum,
                                                       setup.maximum, setup.step, 50, 120,
                                                       setup.toRegister, setup.fromRegister);
        group.end();
        editor->enable();
        ASSERT_EQ(editor->tick(true, {}, {}, 0), read(50));
        editor->tick(false, value16(c.word), editor->model.lastSent, 0);
        ASSERT_EQ(editor->model.state, RegisterEditor::Ready);
        if (!std::isnan(c.typed)) {
            editor->spinner->value(c.typed);
            editor->spinner->do_callback();
        }
        clickArrows(*editor->spinner, c.steps);
        ASSERT_TRUE(editor->edited());
        editor->send();
        EXPECT_EQ(editor->tick(true, {}, {}, 0), write(120, c.sent));
    }
}
