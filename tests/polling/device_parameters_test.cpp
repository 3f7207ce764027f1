// The device parameters without a window: one editor's states as data (what the user sees, the
// phase Apply reads), requestWrite, the client built from each device type's element table with
// its round robin over the elements and over a curve's points, and the stored command.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "polling/device_parameters.hpp"
#include "polling/editor.hpp"
#include "polling/stored_command.hpp"
#include "protocol/due.hpp"
#include "records/parameter_set.hpp"

using namespace quarn::polling;
using quarn::protocol::Request;
using quarn::protocol::Response;
using quarn::protocol::ResponseType;

namespace {

// Only the type and the first word are set; the other fields keep Response's defaults.
Response answerOf(ResponseType type, std::uint16_t word = 0) {
    Response r;
    r.type = static_cast<std::uint8_t>(type);
    r.words[0] = word;
    return r;
}
Response value16(std::uint16_t word) {
    return answerOf(ResponseType::Value16, word);
}

// "UDCLOW": reads 50, writes 120, tenths of a volt from 0.1 to 6550.0.
Editor udclow() {
    // With the Deci conversion a register word of 480 shows as 48.0, and an entry of 48.5 goes out
    // as word 485, as the tests below expect.
    return Editor(0.1, 6550.0, 0.1, 50, 120, toRegisterOf(Conversion::Deci),
                  fromRegisterOf(Conversion::Deci));
}

// Enabled, read out and answered with `word`.
void readInto(Editor& editor, std::uint16_t word, std::int64_t now = 0) {
    // Enabling makes a read due at once, so the first tick that may send must carry exactly the
    // read of readIndex; the answer is then passed together with the request it answers.
    editor.enable();
    const Request read = editor.tick(true, {}, {}, now);
    ASSERT_EQ(read, Request::read(editor.readIndex));
    editor.tick(false, value16(word), read, now);
    ASSERT_EQ(editor.state, Editor::Ready);
}

} // namespace

// The cycle runs twice, once answered with a write acknowledgement and once with an exception, and
// both the view's EditorShows and the phase Apply reads are checked at each step.
TEST(EditorShows, FollowTheValueFromReadThroughEditAndWriteToReadBack) {
    for (const bool acknowledged : {true, false}) {
        SCOPED_TRACE(acknowledged ? "acknowledged" : "refused");
        Editor editor = udclow();
        EXPECT_FALSE(editor.visible);
        readInto(editor, 480);
        EXPECT_TRUE(editor.visible);
        EXPECT_EQ(editor.shows, EditorShows::Idle);
        EXPECT_EQ(phaseOf(editor), EditorPhase::Ready);

        // Any value other than the device value marks the editor as edited; entering 48.0 again
        // (word 480) returns it to Idle.
        EXPECT_TRUE(editor.enter(48.5));
        EXPECT_EQ(editor.shows, EditorShows::Edited);
        EXPECT_TRUE(editor.enter(48.0)); // back on the device value
        EXPECT_EQ(editor.shows, EditorShows::Idle);
        EXPECT_TRUE(editor.enter(48.5));
        editor.send();
        EXPECT_EQ(editor.shows, EditorShows::Sent);
        EXPECT_EQ(phaseOf(editor), EditorPhase::Busy);
        // 48.5 in tenths gives word 485 at write index 120; the times 10 and 20 matter only
        // because the feedback window starts at the answer.
        const Request write = editor.tick(true, {}, {}, 10);
        ASSERT_EQ(write, Request::write(120, 485));
        editor.tick(false,
                    acknowledged ? answerOf(ResponseType::WriteAck, 120)
                                 : answerOf(ResponseType::Exception),
                    write, 20);
        EXPECT_EQ(editor.shows, acknowledged ? EditorShows::Acknowledged : EditorShows::Failed);
        EXPECT_EQ(phaseOf(editor), acknowledged ? EditorPhase::Acknowledged : EditorPhase::Failed);
        // The feedback lasts acknowledgedMicros or failedMicros from the answer at 20, and nextDue
        // reports the moment after that end, so a tick at exactly the end still holds Feedback.
        const std::int64_t end =
            20 + (acknowledged ? Editor::acknowledgedMicros : Editor::failedMicros);
        EXPECT_EQ(editor.nextDue(), quarn::protocol::momentAfter(end));
        editor.tick(false, {}, {}, end);
        EXPECT_EQ(editor.state, Editor::Feedback) << "held until past its end";
        // One microsecond past the end the read-back of index 50 leaves, yet the view keeps the
        // outcome until that read is answered.
        const Request read = editor.tick(true, {}, {}, end + 1);
        ASSERT_EQ(read, Request::read(50));
        EXPECT_EQ(editor.shows, acknowledged ? EditorShows::Acknowledged : EditorShows::Failed)
            << "kept until the read-back's answer";
        // A refused write leaves the device at 480, so the read-back shows 48.0 and entered
        // follows the device value in both cases.
        editor.tick(false, value16(acknowledged ? 485 : 480), read, end + 2);
        EXPECT_EQ(editor.shows, EditorShows::ReadBack);
        EXPECT_EQ(phaseOf(editor), EditorPhase::Ready);
        EXPECT_DOUBLE_EQ(editor.entered, acknowledged ? 48.5 : 48.0);

        // A new entry and its undoing go back to the read-back, a fresh read to Idle.
        EXPECT_TRUE(editor.enter(1.0));
        EXPECT_EQ(editor.shows, EditorShows::Edited);
        EXPECT_TRUE(editor.enter(editor.deviceValue));
        EXPECT_EQ(editor.shows, EditorShows::ReadBack);
        // An ordinary read, not a read-back after a write, returns the view to Idle.
        readInto(editor, 480);
        EXPECT_EQ(editor.shows, EditorShows::Idle);

        editor.disable();
        EXPECT_FALSE(editor.visible);
        EXPECT_EQ(phaseOf(editor), EditorPhase::Disabled);
    }
}

// Enabling a Ready editor makes a read due and the editor Busy; an entry then is refused, entered
// snaps back to 48.0, and valueChanges grows by one so a view redraws.
TEST(EditorShows, EntriesOutsideReadyAreRefusedAndTheDeviceValueComesBack) {
    Editor editor = udclow();
    readInto(editor, 480);
    editor.enable(); // a read due
    const std::uint32_t before = editor.valueChanges;
    EXPECT_FALSE(editor.enter(12.3));
    EXPECT_DOUBLE_EQ(editor.entered, 48.0);
    EXPECT_EQ(editor.valueChanges, before + 1) << "a view shows the device value again";
    EXPECT_EQ(editor.shows, EditorShows::Idle);
    EXPECT_FALSE(editor.edited());
    EXPECT_EQ(phaseOf(editor), EditorPhase::Busy);
}

// The cases cover refusal by state and how a value is put on the 0.1 grid: within half a step of
// the device value counts as unchanged, and a value between grid points is truncated to the lower
// point.
TEST(RequestWrite, WritesOnlyAReadyEditorsEditedValueOnItsGrid) {
    enum Setup : std::uint8_t { Ready, Reading, Disabled, Writing };
    struct Case {
        const char* name;
        Setup setup;
        double value;
        bool written;
        std::optional<std::uint16_t> word; // the write that leaves at the next chance
    };
    // 40.3 − 0.1 lies a hair below 40.2 in binary floating point yet must still go out as 402,
    // while 23.87 lies between 23.8 and 23.9 and goes out as 238.
    const Case cases[] = {
        {"edited", Ready, 48.5, true, 485},
        {"one step", Ready, 48.1, true, 481},
        {"within half a step", Ready, 48.04, false, std::nullopt},
        {"equal", Ready, 48.0, false, std::nullopt},
        {"a step sum off the grid by a hair", Ready, 40.3 - 0.1, true, 402},
        {"between grid points: truncated", Ready, 23.87, true, 238},
        {"outside the range", Ready, 7000.0, true, 70000 - 65536},
        {"still reading", Reading, 50.0, false, std::nullopt},
        {"removed", Disabled, 50.0, false, std::nullopt},
        {"another write under way", Writing, 50.0, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Editor editor = udclow();
        readInto(editor, 480);
        // Each setup leaves an editor that must refuse: Reading has a read sent and unanswered,
        // Disabled is removed, and Writing already has a write of 47.0 under way.
        if (c.setup == Reading) {
            editor.enable();
            editor.tick(true, {}, {}, 0);
        } else if (c.setup == Disabled) {
            editor.disable();
        } else if (c.setup == Writing) {
            ASSERT_TRUE(requestWrite(editor, 47.0));
            editor.tick(true, {}, {}, 0);
        }
        const Editor::State before = editor.state;
        EXPECT_EQ(requestWrite(editor, c.value), c.written);
        // A refused request leaves the state as it was; an accepted one moves it to Writing, and
        // the next tick that may send carries the word.
        EXPECT_EQ(editor.state, c.written ? Editor::Writing : before);
        const Request next = editor.tick(true, {}, {}, 0);
        if (c.word) {
            EXPECT_EQ(next, Request::write(120, *c.word));
            EXPECT_EQ(editor.shows, EditorShows::Sent);
        } else {
            EXPECT_NE(next.kind(), quarn::protocol::RequestType::Write) << "no write leaves";
        }
    }
}

// For each device type the editor count, one probe's caption and register indices are checked, and
// then that the flat editor list is every element's editors laid end to end in element order.
TEST(DeviceParameters, BuiltFromEachTableWithAnEditorPerPoint) {
    struct Case {
        std::uint16_t type;
        std::span<const ElementRow> table;
        std::size_t editors;
        std::size_t probe;
        const char* caption;
        std::uint8_t readIndex;
        std::uint8_t writeIndex;
    };
    // Battery has 13 + 3 + 3 + 10 + 5 + 5 = 39 editors and wind 4 + 4 × 8 = 36; wind probe 4 + 8 +
    // 7 = 19 is index 7 of the element after the first four editors and the next eight.
    const Case cases[] = {
        {batteryDeviceType, batteryElements, 13 + 3 + 3 + 10 + 5 + 5, 0, "UDCLOW", 50, 120},
        {batteryDeviceType, batteryElements, 39, 17,
         "Ext10V_CV    [0.5V  |  5.0V  |  9.5V] point 1", 155, 139},
        {batteryDeviceType, batteryElements, 39, 21, "UsolCor_KL    X 0\u20269 point 2", 159, 159},
        {batteryDeviceType, batteryElements, 39, 38, "UsolCor_KL    Y 5\u20269 point 4", 150, 150},
        {solarDeviceType, solarElements, 1, 0, "Tracking Concept", 52, 52},
        {windDeviceType, windElements, 4 + 4 * 8, 2, "Z_PT1WINDUSOL", 79, 79},
        {windDeviceType, windElements, 36, 4 + 8 + 7, "Y 00\u202607 Voltage point 7", 103, 129},
        {windDeviceType, windElements, 36, 35, "Y 08\u202615 Voltage point 7", 111, 137},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        const DeviceParameters parameters(c.type, c.table);
        EXPECT_EQ(parameters.deviceType, c.type);
        ASSERT_EQ(parameters.editors.size(), c.editors);
        ASSERT_EQ(parameters.elements.size(), c.table.size());
        EXPECT_EQ(parameters.captionOf(c.probe), c.caption);
        EXPECT_EQ(parameters.editors[c.probe].readIndex, c.readIndex);
        EXPECT_EQ(parameters.editors[c.probe].writeIndex, c.writeIndex);
        // Every element's editors lie in element order and carry its row's limits.
        std::size_t next = 0;
        for (const Element& element : parameters.elements) {
            ASSERT_EQ(element.editors.size(), element.row->points);
            for (std::size_t j = 0; j < element.editors.size(); ++j, ++next) {
                const Editor& editor = element.editors[j];
                // Equal addresses show that an element's editors are the very objects in
                // parameters.editors, so a change made through either is seen through both.
                EXPECT_EQ(&editor, &parameters.editors[next]);
                EXPECT_EQ(editor.readIndex, element.row->readIndices[j]);
                EXPECT_EQ(editor.writeIndex, element.row->writeIndices[j]);
                EXPECT_EQ(editor.minimum, element.row->minimum);
                EXPECT_EQ(editor.step, element.row->step);
                EXPECT_EQ(&parameters.rowOf(next), element.row);
                EXPECT_EQ(editor.state, Editor::Disabled);
            }
        }
    }
}

TEST(DeviceParameters, ReadsElementsInTurnAndCurvePointsInTurnWithinThem) {
    DeviceParameters battery(batteryDeviceType, batteryElements);
    // Before enable nothing is due; after it a read is due at once, reported as the smallest
    // int64.
    EXPECT_EQ(battery.nextRequest(), quarn::protocol::neverDue);
    battery.enable();
    EXPECT_EQ(battery.nextRequest(), std::numeric_limits<std::int64_t>::min());
    EXPECT_FALSE(battery.holdsValues());
    std::vector<int> reads;
    // Each pass asks for one request and then ticks again without sending, which must give
    // nothing; every read is answered with 1 until holdsValues turns true, with 100 passes as a
    // bound.
    for (int pass = 0; pass < 100 && !battery.holdsValues(); ++pass) {
        const Request r = battery.tick(true, {}, {}, pass);
        EXPECT_TRUE(battery.tick(false, {}, {}, pass).isEmpty()) << "one request per pass";
        if (!r.isEmpty()) {
            // The low byte of w0 is kept; for these reads it matches the read indices in the
            // battery table.
            reads.push_back(r.w0 & 0xFF);
            battery.tick(false, value16(1), r, pass);
        }
    }
    EXPECT_TRUE(battery.holdsValues());
    ASSERT_EQ(reads.size(), 39u);
    // The singles, then each curve's first point, then each curve's second point, ...
    const std::vector<int> firstReads = {50,  46,  43,  39,  44,  112, 48,  47,  45,  52,
                                         113, 42,  51,  151, 154, 157, 141, 146, 152, 155,
                                         158, 142, 147, 153, 156, 159, 143, 148};
    // Only the first 28 reads are pinned: the 13 singles, then point 0, 1 and 2 of each of the
    // five curves in turn; the 11 reads after that come from the longer curves alone.
    EXPECT_EQ(std::vector<int>(reads.begin(), reads.begin() + 28), firstReads);
    // Once every value is held no further read is scheduled, so nextRequest and nextDue both
    // report neverDue.
    EXPECT_EQ(battery.nextRequest(), quarn::protocol::neverDue);
    EXPECT_EQ(battery.nextDue(), quarn::protocol::neverDue);

    // disable drops the held values, and a tick that may send then yields nothing.
    battery.disable();
    EXPECT_FALSE(battery.holdsValues());
    EXPECT_TRUE(battery.tick(true, {}, {}, 200).isEmpty());
}

// Every value is read as 100 first; requestWrite on one point must send that point alone, even
// though another point of the same curve is edited and the curve offers a send.
TEST(DeviceParameters, RequestWriteOnAPointLeavesTheOtherEditedPointsOfItsCurve) {
    DeviceParameters battery(batteryDeviceType, batteryElements);
    battery.enable();
    for (int pass = 0; pass < 100 && !battery.holdsValues(); ++pass) {
        const Request r = battery.tick(true, {}, {}, pass);
        if (!r.isEmpty()) {
            battery.tick(false, value16(100), r, pass);
        }
    }
    ASSERT_TRUE(battery.holdsValues());
    Element& curve = battery.elements[15]; // UsolCor_KL X, indices 157 to 166
    Editor& point2 = curve.editors[2];
    Editor& point3 = curve.editors[3];
    ASSERT_TRUE(point3.enter(120.0)); // left edited by the user
    // The curve offers a send because one of its points now differs from the device value.
    EXPECT_TRUE(curve.sendOffered());

    EXPECT_TRUE(requestWrite(point2, 200.0));
    std::vector<Request> writes;
    // Sixty passes at one moment give any other write ample chances to leave, so the single write
    // of point 2 (200 at index 159) is all the curve sends.
    for (int pass = 0; pass < 60; ++pass) {
        const Request r = battery.tick(true, {}, {}, 1000);
        if (!r.isEmpty()) {
            writes.push_back(r);
        }
    }
    EXPECT_EQ(writes, (std::vector<Request>{Request::write(159, 200)}));
    EXPECT_EQ(point3.state, Editor::Ready);
    EXPECT_TRUE(point3.edited());
    EXPECT_EQ(point3.shows, EditorShows::Edited);

    // The curve's own arrow writes every edited point, one per pass.
    Element& yLow = battery.elements[16];
    // Entries as the spinner gives them: on the grid, two steps up and one step down.
    const auto stepsFrom = [](const Editor& editor, int steps) {
        // deviceValue plus a whole number of steps is put back on the minimum/step grid, so enter
        // gets a value a spinner could produce.
        return onStepGrid(editor.deviceValue + steps * editor.step, editor.minimum, editor.step);
    };
    ASSERT_TRUE(yLow.editors[0].enter(stepsFrom(yLow.editors[0], 2)));
    ASSERT_TRUE(yLow.editors[4].enter(stepsFrom(yLow.editors[4], -1)));
    // send() on the curve writes each edited point, one per pass: point 0 goes from 100 up two
    // steps to 102 at index 141, and point 4 down one step to 99 at index 145.
    yLow.send();
    writes.clear();
    for (int pass = 0; pass < 60; ++pass) {
        const Request r = battery.tick(true, {}, {}, 2000);
        if (!r.isEmpty()) {
            writes.push_back(r);
        }
    }
    EXPECT_EQ(writes, (std::vector<Request>{Request::write(141, 102), Request::write(145, 99)}));
}

// A StoredCommand holds at most one request: a later store replaces it, it is due at once, a tick
// that may not send leaves it waiting, and the first tick that may send returns it and clears it.
TEST(StoredCommand, LeavesOnceInTheFirstTurnThatMaySend) {
    StoredCommand command;
    EXPECT_EQ(command.nextRequest(), quarn::protocol::neverDue);
    EXPECT_EQ(command.nextDue(), quarn::protocol::neverDue);
    EXPECT_TRUE(command.tick(true, {}, {}, 0).isEmpty());
    command.store(Request::write(55, 1));
    command.store(Request::write(54, 1)); // the later press replaces the earlier one
    EXPECT_TRUE(command.waiting());
    EXPECT_EQ(command.nextRequest(), std::numeric_limits<std::int64_t>::min());
    EXPECT_TRUE(command.tick(false, {}, {}, 1).isEmpty()) << "waits for a turn that may send";
    EXPECT_TRUE(command.waiting());
    EXPECT_EQ(command.tick(true, {}, {}, 2), Request::write(54, 1));
    EXPECT_FALSE(command.waiting());
    EXPECT_TRUE(command.tick(true, {}, {}, 3).isEmpty());
    EXPECT_EQ(command.nextRequest(), quarn::protocol::neverDue);
}
