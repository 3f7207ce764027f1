/*
 * Implements the editor's state machine. Each send runs ReadDue, Reading and Ready, then Writing,
 * Feedback and Reading again. tick drives the register traffic, while enter, send and cancelEntry
 * act on the user's entry between passes. A request is staged in outgoing and leaves only on a
 * tick with maySend; lastSent then tells which answer belongs to this editor. readingBack marks
 * the read that follows a write, so the value it brings shows as ReadBack instead of Idle.
 */
#include "editor.hpp"

#include <limits>
#include <utility>

#include "protocol/due.hpp"
#include "protocol/register_map.hpp"

namespace quarn::polling {

using protocol::Request;
using protocol::Response;
using protocol::ResponseType;

Editor::Editor(double minimum_, double maximum_, double step_, std::uint8_t readIndex_,
               std::uint8_t writeIndex_, ToRegister toRegister_, FromRegister fromRegister_)
    : toRegister(std::move(toRegister_)), fromRegister(std::move(fromRegister_)),
      readIndex(readIndex_), writeIndex(writeIndex_), minimum(minimum_), maximum(maximum_),
      step(step_) {}

// An empty request leaves lastSent empty once handed over, and an empty lastSent matches no
// answer.
Request Editor::readRequest() const {
    return protocol::isReadable(readIndex) ? Request::read(readIndex) : Request::empty();
}

Request Editor::tick(bool maySend, const Response& response, const Request& answered,
                     std::int64_t now) {
    // An answer is ours only when the answered request equals the one this editor last handed
    // over; an empty lastSent matches nothing, so a pass that carried nothing of this editor's is
    // never taken as its answer.
    const bool ours = !lastSent.isEmpty() && answered == lastSent;
    switch (state) {
    case ReadDue:
        // Without maySend the state stays ReadDue, so the read is built on a later pass rather
        // than staged now.
        if (maySend) {
            outgoing = readRequest();
            state = Reading;
        }
        break;
    case Reading:
        if (ours) {
            if (response.is(ResponseType::Value16)) {
                deviceWord = response.words[0];
                // deviceWord keeps the raw register word, while holdDeviceValue stores the
                // converted value, resets the entry and sets the colour.
                holdDeviceValue(fromRegister(response.words[0]));
                state = Ready;
            } else {
                // An exception, another kind of answer or a failure: ask again.
                outgoing = readRequest();
            }
        }
        break;
    case Writing:
        if (ours) {
            if (response.is(ResponseType::WriteAck)) {
                shows = EditorShows::Acknowledged;
                deadline = now + acknowledgedMicros;
            } else {
                shows = EditorShows::Failed;
                deadline = now + failedMicros;
            }
            state = Feedback;
        }
        break;
    case Feedback:
        // The comparison is strict: a tick at exactly the deadline still holds the outcome on
        // show.
        if (now > deadline) {
            outgoing = readRequest();
            readingBack = true;
            state = Reading;
        }
        break;
    case Ready:
    case Disabled:
        break;
    }
    // Without maySend the staged request stays in outgoing; handing it over clears outgoing and
    // records it as lastSent, so the answer can be matched.
    if (!maySend) {
        return Request::empty();
    }
    const Request result = outgoing;
    outgoing = Request::empty();
    lastSent = result;
    return result;
}

std::int64_t Editor::nextDue() const {
    return state == Feedback ? protocol::momentAfter(deadline) : protocol::neverDue;
}

std::int64_t Editor::nextRequest() const {
    // The smallest int64 stands for "at once": it lies before any moment now can take.
    return state == ReadDue || !outgoing.isEmpty() ? std::numeric_limits<std::int64_t>::min()
                                                   : protocol::neverDue;
}

bool Editor::enter(double value) {
    // A refused entry still bumps valueChanges, so the view replaces the user's text with the
    // device value.
    if (state != Ready) {
        entered = deviceValue;
        ++valueChanges;
        return false;
    }
    entered = value;
    // Example: with step 0.5 and device value 230, an entry of 230.2 lies within half a step, so
    // the colour falls back to Idle, or to ReadBack after a write, instead of Edited.
    const EditorShows settled = readingBack ? EditorShows::ReadBack : EditorShows::Idle;
    shows = edited() ? EditorShows::Edited : settled;
    return true;
}

// The value sent is the entry on its step grid, not the sum of binary steps.
void Editor::send() {
    if (!edited()) {
        return;
    }
    state = Writing;
    // deviceValue takes the entry before any answer; the read after Feedback replaces it with what
    // the device holds.
    deviceValue = entered;
    deviceWord = toRegister(entered);
    outgoing = Request::write(writeIndex, deviceWord);
    shows = EditorShows::Sent;
}

void Editor::cancelEntry() {
    entered = deviceValue;
    ++valueChanges;
    if (shows == EditorShows::Edited) {
        shows = readingBack ? EditorShows::ReadBack : EditorShows::Idle;
    }
}

void Editor::enable() {
    state = ReadDue;
    readingBack = false;
}

void Editor::disable() {
    state = Disabled;
    outgoing = Request::empty();
    visible = false;
}

bool Editor::edited() const {
    // Both comparisons are strict: with step 1 and device value 10, an entry of 10.5 is not edited
    // but 10.6 is.
    const double halfStep = step / 2;
    return entered - halfStep > deviceValue || deviceValue > entered + halfStep;
}

// Held as read, also outside the range: the range limits only what the user enters.
void Editor::holdDeviceValue(double value) {
    deviceValue = value;
    entered = value;
    ++valueChanges;
    shows = readingBack ? EditorShows::ReadBack : EditorShows::Idle;
    visible = true;
}

bool requestWrite(Editor& editor, double value) {
    // enter refuses unless the editor is Ready; send still does nothing when the value on the grid
    // lies within half a step, and the final state check then returns false.
    if (!editor.enter(onStepGrid(value, editor.minimum, editor.step))) {
        return false;
    }
    ++editor.valueChanges; // the entry came from elsewhere: a view shows it
    editor.send();
    return editor.state == Editor::Writing;
}

} // namespace quarn::polling
