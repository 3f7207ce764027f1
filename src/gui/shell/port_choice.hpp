#pragma once
// The port field: a text input that takes any port name as typed, with a drop-down button at its
// right end that lists the serial ports present at the moment it is opened. Choosing an entry
// puts its name into the input. Out of the keyboard's hands the field shows the start of its
// text (a long tcp:// address shows its host, not its port number) and its tooltip the whole.

#include <functional>
#include <string>
#include <vector>

#include <FL/Fl_Group.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Menu_Button.H>
#include <FL/Fl_Menu_Item.H>

#include "platform/serial_ports.hpp"

namespace quarn::gui {

class PortChoice : public Fl_Group {
public:
    using Lister = std::function<std::vector<platform::SerialPort>()>;
    static constexpr int buttonWidth = 20;

    // The drop-down asks `lister` for the ports each time it opens, not before.
    PortChoice(int x, int y, int w, int h, Lister lister = platform::presentSerialPorts);

    const char* value() const { return input_->value(); }
    void value(const char* text);
    Fl_Input* input() const { return input_; }
    // The drop-down button; the list is offered only while it is active.
    Fl_Menu_Button* menubutton() const { return button_; }

    // The input takes the width; the button keeps its own.
    void resize(int x, int y, int w, int h) override;

    // Reads the present ports into the drop-down (each opening does).
    void refill();
    void lister(Lister lister) { lister_ = std::move(lister); }
    // The network ports used before ("tcp://HOST:PORT"), offered after the serial ports.
    using NetworkLister = std::function<std::vector<std::string>()>;
    void networkLister(NetworkLister lister) { networkLister_ = std::move(lister); }
    // The ports of the last refill, in drop-down order.
    const std::vector<platform::SerialPort>& ports() const { return ports_; }
    // Told after the user changed the text: typed, pasted, or picked from the list; not for
    // value().
    std::function<void()> edited;

private:
    class ListButton;

    Lister lister_;
    NetworkLister networkLister_;
    Fl_Input* input_ = nullptr;
    Fl_Menu_Button* button_ = nullptr;
    std::vector<platform::SerialPort> ports_;
    std::vector<std::string> labels_; // the texts the menu items point at
    std::vector<Fl_Menu_Item> items_; // closed by an empty item
    std::string toldText_;            // the text as last set or told to `edited`

    class TextInput;

    // The start of the text in view and the whole text as the tooltip.
    void showStart();
    // Tells `edited` when the text is no longer the one last set or told.
    void tellIfEdited();
    static void pickedCallback(Fl_Widget* menu, void* data);
};

} // namespace quarn::gui
