#include "register_editor.hpp"

#include <limits>
#include <utility>

#include <FL/Fl_Widget.H>

#include "protocol/due.hpp"
#include "protocol/register_map.hpp"

namespace quarn::gui {

using protocol::Request;
using protocol::Response;
using protocol::ResponseType;

RegisterEditor::RegisterEditor(int x, int y, int w, int h, std::uint8_t inputType, double minimum,
                               double maximum, double step, std::uint8_t readIndex_,
                               std::uint8_t writeIndex_, ToRegister toRegister_,
                               FromRegister fromRegister_)
    : toRegister(std::move(toRegister_)), fromRegister(std::move(fromRegister_)),
      readIndex(readIndex_), writeIndex(writeIndex_) {
    colourBox = new Fl_Box(x, y, w, h);
    colourBox->box(FL_RFLAT_BOX);
    spinner = std::make_unique<Fl_Spinner>(x + 5, y + 5, w - 10, h - 10);
    spinner->type(inputType);
    spinner->range(minimum, maximum);
    spinner->step(step);
    spinner->callback(spinnerChanged, this);
    colourBox->hide();
    spinner->hide();
}

RegisterEditor::~RegisterEditor() = default;

Request RegisterEditor::readRequest() const {
    return protocol::isReadable(readIndex) ? Request::read(readIndex) : Request::empty();
}

Request RegisterEditor::tick(bool maySend, const Response& response, const Request& answered,
                             std::int64_t now) {
    const bool ours = !lastSent.isEmpty() && answered == lastSent;
    switch (state) {
    case ReadDue:
        if (maySend) {
            outgoing = readRequest();
            state = Reading;
        }
        break;
    case Reading:
        if (ours) {
            if (response.is(ResponseType::Value16)) {
                deviceWord = response.words[0];
                showDeviceValue(fromRegister(response.words[0]));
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
                paint(Yellow);
                deadline = now + acknowledgedMicros;
            } else {
                paint(Red);
                deadline = now + failedMicros;
            }
            state = Feedback;
        }
        break;
    case Feedback:
        if (now > deadline) {
            outgoing = readRequest();
            state = Reading;
        }
        break;
    case Ready:
    case Disabled:
        break;
    }
    if (!maySend) {
        return Request::empty();
    }
    const Request result = outgoing;
    outgoing = Request::empty();
    lastSent = result;
    return result;
}

std::int64_t RegisterEditor::nextDue() const {
    return state == Feedback ? protocol::momentAfter(deadline) : protocol::neverDue;
}

std::int64_t RegisterEditor::nextRequest() const {
    return state == ReadDue || !outgoing.isEmpty() ? std::numeric_limits<std::int64_t>::min()
                                                   : protocol::neverDue;
}

// The value sent is the one the spinner shows, on its step grid, not the sum of binary steps.
void RegisterEditor::send() {
    const double value = shownValue(*spinner);
    if (!edited()) {
        return;
    }
    state = Writing;
    deviceValue = value;
    deviceWord = toRegister(value);
    outgoing = Request::write(writeIndex, deviceWord);
    paint(Orange);
}

void RegisterEditor::disable() {
    state = Disabled;
    outgoing = Request::empty();
    colourBox->hide();
    spinner->hide();
}

bool RegisterEditor::edited() const {
    const double v = shownValue(*spinner);
    const double halfStep = spinner->step() / 2;
    return v - halfStep > deviceValue || deviceValue > v + halfStep;
}

void RegisterEditor::paint(EditorColour colour) {
    colourBox->color(editorColours[colour]);
    colourBox->redraw();
    spinner->redraw();
}

// Shown as read, also outside the spinner's range: the range limits only what the user enters.
void RegisterEditor::showDeviceValue(double value) {
    deviceValue = value;
    spinner->value(value);
    paint(Green);
    colourBox->show();
    spinner->show();
}

// The user changed the spinner. Only a Ready editor may be edited; in every other state the
// change is undone at once, so an edited value can exist only while Ready.
void RegisterEditor::spinnerChanged(Fl_Widget*, void* data) {
    auto* editor = static_cast<RegisterEditor*>(data);
    if (editor->state == Ready) {
        editor->paint(editor->edited() ? Blue : Green);
    } else {
        editor->spinner->value(editor->deviceValue);
    }
}

} // namespace quarn::gui
