/*
 * Binds a polling::Editor to a coloured box and a spinner. The model decides the states and
 * requests, and paint copies into the widgets only what changed since the last paint, tracked by
 * the painted* fields. User input reaches the model through spinnerChanged, and through
 * cancelEntry when EditorSpinner sees Escape. tick, send, enable and disable call the model first
 * and then paint.
 */
#include "register_editor.hpp"

#include <utility>

#include <FL/Fl.H>
#include <FL/Fl_Input_.H>
#include <FL/Fl_Widget.H>

namespace quarn::gui {

using protocol::Request;
using protocol::Response;

RegisterEditor::RegisterEditor(int x, int y, int w, int h, std::uint8_t inputType,
                               polling::Editor& model_)
    : model(model_) {
    build(x, y, w, h, inputType);
}

RegisterEditor::RegisterEditor(int x, int y, int w, int h, std::uint8_t inputType, double minimum,
                               double maximum, double step, std::uint8_t readIndex,
                               std::uint8_t writeIndex, ToRegister toRegister,
                               FromRegister fromRegister)
    : ownModel(std::make_unique<polling::Editor>(minimum, maximum, step, readIndex, writeIndex,
                                                 std::move(toRegister), std::move(fromRegister))),
      model(*ownModel) {
    build(x, y, w, h, inputType);
}

void RegisterEditor::build(int x, int y, int w, int h, std::uint8_t inputType) {
    colourBox = new Fl_Box(x, y, w, h);
    colourBox->box(FL_RFLAT_BOX);
    spinner = std::make_unique<EditorSpinner>(x + 5, y + 5, w - 10, h - 10, *this);
    spinner->type(inputType);
    spinner->range(model.minimum, model.maximum);
    spinner->step(model.step);
    spinner->callback(spinnerChanged, this);
    // Both widgets start hidden while paintedVisible is false, so the first paint with
    // model.visible shows them.
    colourBox->hide();
    spinner->hide();
    // Taking the model's current count means paint rewrites the spinner only after the model later
    // replaces the entry.
    paintedValueChanges = model.valueChanges;
}

RegisterEditor::~RegisterEditor() = default;

Request RegisterEditor::tick(bool maySend, const Response& response, const Request& answered,
                             std::int64_t now) {
    const Request request = model.tick(maySend, response, answered, now);
    paint();
    return request;
}

void RegisterEditor::send() {
    model.send();
    paint();
}

bool RegisterEditor::cancelEntry() {
    // child(0) is taken as the spinner's text input; its changed flag catches typed text that the
    // callback has not yet taken.
    auto* text = static_cast<Fl_Input_*>(spinner->child(0));
    if (!model.edited() && text->changed() == 0) {
        return false;
    }
    model.cancelEntry();
    paint();
    spinner->value(model.entered); // also when only the text had changed
    // Clearing the flag makes a second Escape, with nothing edited, return false and pass on.
    text->clear_changed();
    return true;
}

EditorSpinner::EditorSpinner(int x, int y, int w, int h, RegisterEditor& editor_)
    : Fl_Spinner(x, y, w, h), editor(editor_) {}

int EditorSpinner::handle(int event) {
    // Escape is consumed only when there was an entry to drop; otherwise it goes to Fl_Spinner and
    // then to the parents.
    if (event == FL_KEYBOARD && Fl::event_key() == FL_Escape && editor.cancelEntry()) {
        return 1;
    }
    return Fl_Spinner::handle(event);
}

void RegisterEditor::enable() {
    model.enable();
    paint();
}

void RegisterEditor::disable() {
    model.disable();
    paint();
}

void RegisterEditor::paint() {
    // The spinner is rewritten only when the model's counter moved. For example, after a read
    // replaces the entry, the value is copied once, and text the user is typing is not overwritten
    // on every tick.
    if (paintedValueChanges != model.valueChanges) {
        paintedValueChanges = model.valueChanges;
        spinner->value(model.entered);
    }
    // A hidden box keeps its colour: it is painted when its value shows.
    const EditorColour colour = colourShown[static_cast<std::size_t>(model.shows)];
    // paintedColour starts at editorColourCount, so the first visible paint always sets a colour.
    if (model.visible && paintedColour != colour) {
        paintedColour = colour;
        colourBox->color(editorColours[colour]);
        colourBox->redraw();
        spinner->redraw();
    }
    // show and hide run only when visibility actually changes.
    if (paintedVisible != model.visible) {
        paintedVisible = model.visible;
        if (model.visible) {
            colourBox->show();
            spinner->show();
        } else {
            colourBox->hide();
            spinner->hide();
        }
    }
}

// The user changed the spinner. Only a Ready editor takes the entry; in every other state the
// change is undone at once, so an edited value can exist only while Ready.
void RegisterEditor::spinnerChanged(Fl_Widget*, void* data) {
    auto* editor = static_cast<RegisterEditor*>(data);
    // When the model refuses the entry, the spinner goes back to the device value.
    if (!editor->model.enter(shownValue(*editor->spinner))) {
        editor->spinner->value(editor->model.deviceValue);
    }
    // Painting after either outcome lets the colour follow the entry, for example blue when it was
    // taken.
    editor->paint();
}

} // namespace quarn::gui
