// Every control of every window can be reached from the keyboard: Tab walks from one to the next
// through FLTK's own event handling (Fl::handle), as the window system delivers the key; what
// Tab does not reach must have a shortcut of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Input_.H>
#include <FL/Fl_Input_Choice.H>
#include <FL/Fl_Menu_.H>
#include <FL/Fl_Scrollbar.H>
#include <FL/Fl_Spinner.H>
#include <FL/Fl_Table.H>
#include <FL/Fl_Tabs.H>
#include <FL/Fl_Valuator.H>

#include "gui/line/line_window.hpp"
#include "gui/parameter_set/parameter_set_window.hpp"
#include "gui/parameters/write_single.hpp"
#include "gui/trend/trend_window.hpp"
#include "support/program.hpp"

using namespace quarn;

namespace {

// A widget the user acts on: a button, a text field, a slider or dial, a menu or choice, the
// tab bar.
bool acts(const Fl_Widget* w) {
    return dynamic_cast<const Fl_Button*>(w) != nullptr ||
           dynamic_cast<const Fl_Input_*>(w) != nullptr ||
           dynamic_cast<const Fl_Valuator*>(w) != nullptr ||
           dynamic_cast<const Fl_Menu_*>(w) != nullptr ||
           dynamic_cast<const Fl_Tabs*>(w) != nullptr;
}

// Parts of a compound widget that its text field or table drives with keys: the arrows of a
// spinner, the menu button of an input choice, the scrollbars of a table.
const Fl_Widget* keyOwner(const Fl_Widget* w) {
    const Fl_Group* parent = w->parent();
    if (parent == nullptr) {
        return w;
    }
    if (dynamic_cast<const Fl_Spinner*>(parent) != nullptr ||
        dynamic_cast<const Fl_Input_Choice*>(parent) != nullptr) {
        for (int i = 0; i < parent->children(); ++i) {
            if (dynamic_cast<const Fl_Input_*>(parent->child(i)) != nullptr) {
                return parent->child(i);
            }
        }
    }
    if (dynamic_cast<const Fl_Scrollbar*>(w) != nullptr &&
        dynamic_cast<const Fl_Table*>(parent) != nullptr) {
        return parent;
    }
    return w;
}

void collectControls(Fl_Widget* w, std::vector<Fl_Widget*>& out) {
    if (!w->visible() || !w->active()) {
        return;
    }
    if (acts(w)) {
        out.push_back(w);
    }
    Fl_Group* g = w->as_group();
    for (int i = 0; g != nullptr && i < g->children(); ++i) {
        collectControls(g->child(i), out);
    }
}

// A name for failure messages: the label, the tooltip or the type.
std::string nameOf(const Fl_Widget* w) {
    if (w->label() != nullptr && *w->label() != '\0') {
        return w->label();
    }
    if (w->tooltip() != nullptr) {
        return std::string("(tooltip) ") + w->tooltip();
    }
    return std::string("(unnamed at ") + std::to_string(w->x()) + "," + std::to_string(w->y()) +
           ")";
}

// Tab pressed in `window`, as the window system delivers it.
void pressTab(Fl_Window* window, bool shift = false) {
    static char text[] = "\t";
    Fl::e_keysym = FL_Tab;
    Fl::e_state = shift ? FL_SHIFT : 0;
    Fl::e_text = text;
    Fl::e_length = 1;
    Fl::handle(FL_KEYBOARD, window);
    Fl::e_state = 0;
    Fl::e_keysym = 0;
}

class Keyboard : public test::ProgramTest {
protected:
    // Starting at the first control, presses Tab until the focus comes back to where it started
    // (or has stopped moving); the controls in the order the focus reached them.
    static std::vector<Fl_Widget*> tabWalk(Fl_Window* window) {
        std::vector<Fl_Widget*> controls;
        collectControls(window, controls);
        std::vector<Fl_Widget*> reached;
        Fl_Widget* start = nullptr;
        for (Fl_Widget* w : controls) {
            if (w->take_focus() != 0) {
                start = Fl::focus();
                break;
            }
        }
        if (start == nullptr) {
            return reached;
        }
        reached.push_back(start);
        for (int i = 0; i < 400; ++i) {
            pressTab(window);
            Fl_Widget* now = Fl::focus();
            if (now == start || now == reached.back()) {
                break;
            }
            reached.push_back(now);
        }
        return reached;
    }

    // Every control that acts in `window` is reached by Tab or has a shortcut; the reached
    // controls are visibly focused.
    static void expectEveryControlReachable(Fl_Window* window, const std::string& what) {
        const std::vector<Fl_Widget*> walk = tabWalk(window);
        const std::set<const Fl_Widget*> reached(walk.begin(), walk.end());
        std::vector<Fl_Widget*> controls;
        collectControls(window, controls);
        ASSERT_FALSE(controls.empty()) << what;
        for (const Fl_Widget* w : controls) {
            const Fl_Widget* owner = keyOwner(w);
            const auto* button = dynamic_cast<const Fl_Button*>(w);
            const bool hasShortcut =
                (button != nullptr && button->shortcut() != 0) ||
                (w->label() != nullptr && Fl_Widget::label_shortcut(w->label()) != 0);
            EXPECT_TRUE(reached.count(owner) != 0 || hasShortcut)
                << what << ": Tab does not reach " << nameOf(w) << " (" << walk.size()
                << " reached)";
        }
        for (const Fl_Widget* w : walk) {
            EXPECT_NE(w->visible_focus(), 0U) << what << ": " << nameOf(w);
        }
    }

    // Shows the tab group `tab` of the main window.
    void showTab(Fl_Group* tab) {
        window->tabs->value(tab);
        Fl::check();
    }
};

} // namespace

TEST_F(Keyboard, TabReachesEveryControlOfEveryTabOfTheMainWindow) {
    window->show();
    ASSERT_TRUE(connectAndIdentify());
    ASSERT_TRUE(runUntil([this] { return displayFull(); }, 10'000'000));
    int tabsWalked = 0;
    for (Fl_Group* tab : window->tabGroups) {
        if (tab->parent() != window->tabs) {
            continue; // a device tab that does not fit this device
        }
        showTab(tab);
        expectEveryControlReachable(window.get(), std::string("main window, tab ") + tab->label());
        ++tabsWalked;
    }
    EXPECT_EQ(tabsWalked, 5); // Values, Statics, Error, Commands and the device's own tab
}

TEST_F(Keyboard, TabReachesEveryControlOfTheExtraWindows) {
    ASSERT_TRUE(connectAndIdentify());
    ASSERT_TRUE(runUntil([this] { return displayFull(); }, 10'000'000));
    window->tabs->value(window->shownDeviceTab());
    window->openView("line");
    window->openTrendWindow(polling::DcVoltageEntry);
    window->openView("parameter-set");
    window->openView("report");
    runFor(1'000'000);
    const std::pair<const char*, Fl_Window*> windows[] = {
        {"line window", window->lineWindow},
        {"trend window", window->trendWindow},
        {"parameter set window", window->parameterSetWindow},
        {"service report window", window->reportWindow},
    };
    for (const auto& [what, w] : windows) {
        ASSERT_NE(w, nullptr) << what;
        expectEveryControlReachable(w, what);
    }
}

// Escape with the focus on an editor's send arrow drops the unsent value as Escape in its field
// does, hands the keyboard to the field, and leaves the main window open; with nothing left to
// drop, Escape still leaves the main window open.
TEST_F(Keyboard, EscapeOnASendArrowDropsTheUnsentValueAndKeepsTheWindowOpen) {
    window->show();
    ASSERT_TRUE(connectAndIdentify());
    ASSERT_TRUE(runUntil([this] { return displayFull(); }, 10'000'000));
    ASSERT_NE(window->battery, nullptr);
    showTab(window->battery);
    gui::WriteSingle& single = *window->battery->singles[0];
    gui::RegisterEditor& editor = *single.editor;
    const double deviceValue = editor.model.deviceValue;
    editor.spinner->value(deviceValue + 1.0);
    editor.spinner->do_callback();
    pass(); // the send button shows its arrow from the next pass
    ASSERT_TRUE(single.sendButton->arrowButton->visible());
    ASSERT_EQ(editor.colourBox->color(), gui::editorColours[gui::Blue]);
    ASSERT_NE(single.sendButton->arrowButton->take_focus(), 0);

    const auto pressEscape = [this] {
        Fl::e_keysym = FL_Escape;
        Fl::e_state = 0;
        Fl::handle(FL_KEYBOARD, window.get());
        Fl::e_keysym = 0;
    };
    pressEscape();
    EXPECT_FALSE(editor.edited());
    EXPECT_EQ(editor.colourBox->color(), gui::editorColours[gui::Green]);
    EXPECT_DOUBLE_EQ(editor.spinner->value(), deviceValue);
    EXPECT_FALSE(single.sendButton->arrowButton->visible());
    ASSERT_NE(Fl::focus(), nullptr);
    EXPECT_EQ(Fl::focus()->parent(), editor.spinner.get());
    EXPECT_TRUE(window->running);
    EXPECT_NE(window->shown(), 0);

    runFor(1'000'000);
    EXPECT_EQ(editor.model.state, polling::Editor::Ready) << "nothing was written";
    EXPECT_DOUBLE_EQ(editor.model.deviceValue, deviceValue);
    pressEscape(); // in the field, with nothing to drop: on to the window, which stays
    EXPECT_TRUE(window->running);
    EXPECT_NE(window->shown(), 0);
}

// Tab walks in reading order: top to bottom, and left to right within a row.
void expectReadingOrder(const std::vector<Fl_Widget*>& walk, const char* what) {
    for (std::size_t i = 1; i < walk.size(); ++i) {
        const Fl_Widget* a = walk[i - 1];
        const Fl_Widget* b = walk[i];
        const bool sameRow = b->y() < a->y() + a->h() && a->y() < b->y() + b->h();
        EXPECT_TRUE(sameRow ? b->x() > a->x() : b->y() >= a->y() + a->h() / 2)
            << what << ": " << nameOf(a) << " at " << a->x() << "," << a->y() << " then "
            << nameOf(b) << " at " << b->x() << "," << b->y();
    }
}

TEST_F(Keyboard, TabWalksTheValuesTabInReadingOrder) {
    window->show();
    showTab(window->tabGroups[gui::ValuesTab]);
    const std::vector<Fl_Widget*> walk = tabWalk(window.get());
    ASSERT_GT(walk.size(), 5U);
    expectReadingOrder(walk, "Values, not connected");
}

// Connected, the Values tab's read-outs with a trend are Tab stops, and the Error tab's two
// buttons come as they stand: Read above the read-outs, Save below them.
TEST_F(Keyboard, TabWalksTheConnectedTabsInReadingOrder) {
    window->show();
    ASSERT_TRUE(connectAndIdentify());
    ASSERT_TRUE(runUntil([this] { return displayFull(); }, 10'000'000));
    ASSERT_TRUE(runUntil([this] { return window->error->saveButton->visible() != 0; }, 2'000'000));
    for (const int tab : {gui::ValuesTab, gui::ErrorTab}) {
        showTab(window->tabGroups[tab]);
        const std::vector<Fl_Widget*> walk = tabWalk(window.get());
        ASSERT_GE(walk.size(), 4U);
        expectReadingOrder(walk, window->tabGroups[tab]->label());
    }
    const std::vector<Fl_Widget*> walk = tabWalk(window.get());
    const auto read = std::find(walk.begin(), walk.end(), window->error->readButton);
    const auto save = std::find(walk.begin(), walk.end(), window->error->saveButton);
    ASSERT_NE(read, walk.end());
    ASSERT_NE(save, walk.end());
    EXPECT_LT(read - walk.begin(), save - walk.begin()) << "Tab reaches Read before Save";
}

// A read-out with a trend opens it from the keyboard as a double-click does: Enter or space
// while it has the focus. A read-out without a trend is passed by.
TEST_F(Keyboard, EnterOrSpaceOnAReadoutOpensItsTrend) {
    window->show();
    ASSERT_TRUE(connectAndIdentify());
    ASSERT_TRUE(runUntil([this] { return allEntriesHoldValues(); }, 4'000'000));
    showTab(window->tabGroups[gui::ValuesTab]);
    const std::vector<Fl_Widget*> walk = tabWalk(window.get());
    gui::Value* power = window->values->readouts[gui::Values::AcPowerReadout];
    const auto reached = std::find(walk.begin(), walk.end(), power);
    ASSERT_NE(reached, walk.end()) << "Tab reaches AC Power";
    ASSERT_NE(reached, walk.begin());
    Fl_Widget* before = *(reached - 1);
    EXPECT_EQ(
        std::find(walk.begin(), walk.end(), window->values->readouts[gui::Values::TimeReadout]),
        walk.end())
        << "the Time read-out has no trend";

    struct Case {
        const char* name;
        int key;
        int state;
        bool opens;
    } cases[] = {
        {"Shift+Enter is not Enter", FL_Enter, FL_SHIFT, false},
        {"a letter", 'a', 0, false},
        {"Enter", FL_Enter, 0, true},
        {"the keypad's Enter", FL_KP_Enter, 0, true},
        {"space", ' ', 0, true},
    };
    for (const Case& c : cases) {
        if (window->trendWindow != nullptr) {
            window->trendWindow->hide();
            while (!window->trendWindow->liveShown.empty()) {
                window->trendWindow->remove(0);
            }
        }
        Fl::focus(before);
        pressTab(window.get()); // on to AC Power
        ASSERT_EQ(Fl::focus(), power) << c.name;
        Fl::e_keysym = c.key;
        Fl::e_state = c.state;
        Fl::handle(FL_KEYBOARD, window.get());
        Fl::e_state = 0;
        Fl::e_keysym = 0;
        const bool opened =
            window->trendWindow != nullptr && window->trendWindow->shown() &&
            window->trendWindow->liveShown == std::vector<std::uint8_t>{polling::AcPowerEntry};
        EXPECT_EQ(opened, c.opens) << c.name;
    }
}
