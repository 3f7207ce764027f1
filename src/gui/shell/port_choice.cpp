#include "port_choice.hpp"

#include <FL/Fl.H>
#include <FL/fl_draw.H>

#include "gui/label_text.hpp"

namespace quarn::gui {

// The drop-down button: reads the present ports each time it opens, and drops the list below
// the whole field, at least as wide as the field.
class PortChoice::ListButton : public Fl_Menu_Button {
public:
    ListButton(int x, int y, int w, int h) : Fl_Menu_Button(x, y, w, h) {
        box(FL_UP_BOX);
        // Picking the entry that is already the menu's value must fill the field too.
        when(FL_WHEN_RELEASE | FL_WHEN_NOT_CHANGED);
    }

    int handle(int event) override {
        const bool opens = event == FL_PUSH ||
                           (event == FL_KEYBOARD && Fl::event_key() == ' ' &&
                            (Fl::event_state() & (FL_SHIFT | FL_CTRL | FL_ALT | FL_META)) == 0);
        if (!opens) {
            return Fl_Menu_Button::handle(event);
        }
        auto* field = static_cast<PortChoice*>(parent());
        field->refill();
        Fl_Widget_Tracker alive(this);
        const Fl_Menu_Item* item =
            menu()->pulldown(field->x(), y(), field->w(), h(), nullptr, this);
        if (!alive.deleted()) {
            picked(item); // hands the chosen item to its callback
        }
        return 1;
    }

    void draw() override {
        draw_box(box(), color());
        fl_color(active_r() ? labelcolor() : fl_inactive(labelcolor()));
        const int xc = x() + w() / 2;
        const int yc = y() + h() / 2;
        fl_polygon(xc - 5, yc - 3, xc + 5, yc - 3, xc, yc + 3);
        if (Fl::focus() == this) {
            draw_focus();
        }
    }
};

// The text field: shows the start of its text again when the keyboard leaves it.
class PortChoice::TextInput : public Fl_Input {
public:
    using Fl_Input::Fl_Input;

    int handle(int event) override {
        Fl_Widget_Tracker alive(this);
        const int used = Fl_Input::handle(event); // Enter may connect
        if (alive.deleted()) {
            return used;
        }
        auto* field = static_cast<PortChoice*>(parent());
        if (event == FL_UNFOCUS) {
            field->showStart();
        }
        field->tellIfEdited();
        return used;
    }
};

PortChoice::PortChoice(int x, int y, int w, int h, Lister lister)
    : Fl_Group(x, y, w, h), lister_(std::move(lister)) {
    box(FL_DOWN_BOX);
    color(FL_BACKGROUND2_COLOR);
    input_ = new TextInput(x, y, w, h);
    input_->box(FL_FLAT_BOX);
    button_ = new ListButton(x, y, buttonWidth, h);
    end();
    resize(x, y, w, h);
    // The list is read when it is first opened: nothing is asked of the ports before that.
}

void PortChoice::resize(int x, int y, int w, int h) {
    Fl_Widget::resize(x, y, w, h);
    const int dx = Fl::box_dx(box());
    const int dy = Fl::box_dy(box());
    const int innerH = h - Fl::box_dh(box());
    input_->resize(x + dx, y + dy, w - Fl::box_dw(box()) - buttonWidth, innerH);
    button_->resize(x + w - dx - buttonWidth, y + dy, buttonWidth, innerH);
}

void PortChoice::value(const char* text) {
    input_->value(text);
    toldText_ = input_->value();
    if (Fl::focus() != input_) {
        showStart();
    }
}

void PortChoice::tellIfEdited() {
    if (toldText_ == input_->value()) {
        return;
    }
    toldText_ = input_->value();
    if (edited) {
        edited();
    }
}

void PortChoice::showStart() {
    // FLTK scrolls the text so that the cursor stays in view.
    input_->insert_position(0);
    input_->copy_tooltip(input_->size() > 0 ? input_->value() : nullptr);
}

void PortChoice::refill() {
    ports_ = lister_ ? lister_() : std::vector<platform::SerialPort>{};
    if (networkLister_) {
        for (const std::string& name : networkLister_()) {
            ports_.push_back({name, name});
        }
    }
    labels_.clear();
    for (const platform::SerialPort& port : ports_) {
        labels_.push_back(literalMenuText(port.label));
    }
    if (ports_.empty()) {
        labels_.emplace_back("(no serial ports found)");
    }
    items_.assign(labels_.size() + 1, Fl_Menu_Item{}); // the last one closes the menu
    for (std::size_t i = 0; i < labels_.size(); ++i) {
        items_[i].label(labels_[i].c_str());
        items_[i].callback(pickedCallback, this);
        if (ports_.empty()) {
            items_[i].deactivate();
        }
    }
    button_->menu(items_.data());
}

void PortChoice::pickedCallback(Fl_Widget* menu, void* data) {
    auto* self = static_cast<PortChoice*>(data);
    const int index = static_cast<Fl_Menu_*>(menu)->value();
    if (index < 0 || static_cast<std::size_t>(index) >= self->ports_.size()) {
        return;
    }
    self->value(self->ports_[static_cast<std::size_t>(index)].name.c_str());
    self->input_->set_changed();
    if (self->edited) {
        self->edited();
    }
}

} // namespace quarn::gui
