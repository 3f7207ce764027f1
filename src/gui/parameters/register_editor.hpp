#pragma once
// The widget of one register editor (polling/editor.hpp): a spinner in a coloured box. It paints
// what the editor shows (green as read, blue when edited, orange while writing, yellow when
// acknowledged, red when failed, green again when read back), hides while the editor holds no
// value, and forwards the user's entry and send. Nothing is ever sent from inside an FLTK
// callback: the editor's request waits for a pass.

#include <cstdint>
#include <memory>

#include <FL/Enumerations.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Spinner.H>

#include "gui/parameters/converters.hpp"
#include "polling/editor.hpp"
#include "protocol/request.hpp"
#include "protocol/response.hpp"

namespace quarn::gui {

// The colour of the box behind the spinner tells the user where the value stands.
enum EditorColour : std::uint8_t {
    Green,  // the device value, unchanged
    Blue,   // edited away from the device value, not yet sent
    Orange, // write under way
    Yellow, // write acknowledged
    Red,    // write failed
    editorColourCount
};
// FLTK colour values: red, green and blue bytes, then a zero byte.
inline constexpr Fl_Color editorColours[editorColourCount] = {
    0x00B30000, // green
    0x3377FF00, // blue
    0xFF800000, // orange
    0xFFEE0000, // yellow
    0xE6002600, // red
};
// The colour of each thing an editor shows, in the order of polling::EditorShows.
inline constexpr EditorColour colourShown[polling::editorShowsCount] = {
    Green,  // Idle
    Blue,   // Edited
    Orange, // Sent
    Yellow, // Acknowledged
    Red,    // Failed
    Green,  // ReadBack
};

class RegisterEditor;

// The editor's spinner: Escape drops an entry not yet sent (RegisterEditor::cancelEntry).
class EditorSpinner : public Fl_Spinner {
public:
    EditorSpinner(int x, int y, int w, int h, RegisterEditor& editor);
    int handle(int event) override;

private:
    RegisterEditor& editor;
};

class RegisterEditor {
public:
    using State = polling::Editor::State;
    using enum polling::Editor::State;

    std::unique_ptr<polling::Editor> ownModel; // only when built without a model of its own
    polling::Editor& model;
    std::unique_ptr<Fl_Spinner> spinner; // a child of the owning group, deleted with the editor
    Fl_Box* colourBox = nullptr;         // a child of the owning group, deleted by it

    // Creates the colour box at (x, y, w, h) and the spinner 5 pixels inside it as children of
    // the current group, painting `model`, which outlives the widget. inputType 1 is floating
    // point: the spinner shows as many decimals as the step has. Hidden until a value is read.
    RegisterEditor(int x, int y, int w, int h, std::uint8_t inputType, polling::Editor& model);
    // The same over an editor of its own.
    RegisterEditor(int x, int y, int w, int h, std::uint8_t inputType, double minimum,
                   double maximum, double step, std::uint8_t readIndex, std::uint8_t writeIndex,
                   ToRegister toRegister, FromRegister fromRegister);
    RegisterEditor(const RegisterEditor&) = delete;
    RegisterEditor& operator=(const RegisterEditor&) = delete;
    ~RegisterEditor();

    // The editor's tick (polling::Editor::tick), then the widgets follow it.
    protocol::Request tick(bool maySend, const protocol::Response& response,
                           const protocol::Request& answered, std::int64_t now);
    std::int64_t nextDue() const { return model.nextDue(); }
    std::int64_t nextRequest() const { return model.nextRequest(); }
    // The send arrow: writes an edited entry.
    void send();
    // Escape: an entry not sent (edited, or typed and not yet taken) goes back to the device
    // value and its colour. False when there was none.
    bool cancelEntry();
    void enable();
    void disable();
    bool edited() const { return model.edited(); }

    // Brings the box and the spinner in line with what the editor shows: visibility, colour,
    // and the value whenever the editor replaced the entry itself.
    void paint();

private:
    std::uint32_t paintedValueChanges = 0;
    std::uint8_t paintedColour = editorColourCount; // none yet
    bool paintedVisible = false;
    void build(int x, int y, int w, int h, std::uint8_t inputType);
    static void spinnerChanged(Fl_Widget*, void* data);
};

} // namespace quarn::gui
