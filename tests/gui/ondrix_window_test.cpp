// The main window under a real X display (Xvfb), driven pass by pass on a virtual clock.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <FL/Fl.H>

#include "gui/shell/ondrix.hpp"
#include "platform/uart.hpp"
#include "support/virtual_time.hpp"

using quarn::gui::Ondrix;
using Window = Ondrix<quarn::platform::Uart, quarn::test::VirtualTime>;

namespace {

class MainWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "GUI tests need an X display (xvfb-run)";
        window = std::make_unique<Window>("COM1");
        window->longestWait = 0; // the clock is virtual: no real waiting
    }
    std::vector<std::string> tabLabels() const {
        std::vector<std::string> labels;
        for (int i = 0; i < window->tabs->children(); ++i) {
            const char* label = window->tabs->child(i)->label();
            labels.emplace_back(label ? label : "");
        }
        return labels;
    }
    std::unique_ptr<Window> window;
};

} // namespace

TEST_F(MainWindow, OpensWithTheGeneralTabsAndNoDeviceTab) {
    EXPECT_STREQ(window->label(), "Ondrix");
    EXPECT_EQ(window->w(), 700);
    EXPECT_EQ(window->h(), 800);
    EXPECT_TRUE(window->shown());
    EXPECT_EQ(Fl::scheme() ? std::string(Fl::scheme()) : "", "plastic");

    EXPECT_EQ(tabLabels(), (std::vector<std::string>{"Values", "Statices", "Commands", "Error"}));
    const Fl_Tabs* tabs = window->tabs;
    EXPECT_EQ(tabs->x(), 10);
    EXPECT_EQ(tabs->y(), 220);
    EXPECT_EQ(tabs->w(), 680);
    EXPECT_EQ(tabs->h(), 570);
    EXPECT_EQ(window->resizable(), window->tabsScroll);
    EXPECT_EQ(window->tabsScroll->y(), 140); // right below the connection panel
    for (const Fl_Group* group : window->tabGroups) {
        EXPECT_EQ(group->x(), 10);
        EXPECT_EQ(group->y(), 250);
        EXPECT_EQ(group->w(), 680);
        EXPECT_EQ(group->h(), 545);
    }
    // The device tabs exist, ready to be added, but are outside the tab set.
    for (auto tab : {quarn::gui::BatteryTab, quarn::gui::SolarTab, quarn::gui::WindTab}) {
        EXPECT_EQ(window->tabGroups[tab]->parent(), nullptr);
        EXPECT_STREQ(window->tabGroups[tab]->label(), quarn::gui::tabTexts[tab]);
    }
}

TEST_F(MainWindow, DeviceTabsTakeTheValuesPanelRectangleOnResize) {
    window->resize(200, 200, 900, 1000);
    const Fl_Group* values = window->panels[quarn::gui::ValuesTab];
    EXPECT_GT(values->w(), 670); // grew with the tab set
    for (auto tab : {quarn::gui::BatteryTab, quarn::gui::SolarTab, quarn::gui::WindTab}) {
        const Fl_Group* panel = window->panels[tab];
        EXPECT_EQ(panel->x(), values->x());
        EXPECT_EQ(panel->y(), values->y());
        EXPECT_EQ(panel->w(), values->w());
        EXPECT_EQ(panel->h(), values->h());
    }
}

// On a screen of 768 pixels with a title bar and a task bar the window is shorter than made: the
// tabs keep their size and scroll below the connection panel, every control can be brought into
// sight (by the keyboard too), and at full height the layout is as made again.
TEST_F(MainWindow, ShorterThanMadeTheTabsScrollWithEveryControlReachable) {
    int leastW = 0;
    int leastH = 0;
    window->get_size_range(&leastW, &leastH);
    EXPECT_EQ(leastW, 700);
    EXPECT_LE(leastH, 768 - 40 - 30); // a task bar and a title bar less
    const Fl_Widget* panel = window->connection;
    auto* values = window->values;
    for (const int h : {leastH, 698, 600}) {
        window->resize(window->x(), window->y(), 700, h);
        SCOPED_TRACE("height " + std::to_string(h));
        EXPECT_EQ(window->tabs->h(), 570) << "the tabs were squeezed";
        EXPECT_EQ(values->logButton->h(), 45);
        EXPECT_EQ(panel->y(), 10); // the connection panel stays in sight
        EXPECT_EQ(window->tabsScroll->y() + window->tabsScroll->h(), h);
        for (Fl_Widget* control : {static_cast<Fl_Widget*>(values->logButton),
                                   static_cast<Fl_Widget*>(values->perDayButton),
                                   static_cast<Fl_Widget*>(values->getOnceButton)}) {
            Fl::focus(control); // as Tab gives it (the log button is inactive until connected)
            window->showFocus();
            EXPECT_GE(control->y(), window->tabsScroll->y()) << control->label();
            EXPECT_LE(control->y() + control->h(), h) << control->label();
        }
    }
    window->resize(window->x(), window->y(), 700, 800);
    EXPECT_EQ(window->tabs->y(), 220);
    EXPECT_EQ(window->tabs->h(), 570);
    EXPECT_EQ(values->logButton->y() + values->logButton->h(), 260 + 455 + 45);
}

TEST_F(MainWindow, CloseInsideAPassEndsTheCycleAfterThatPass) {
    // The close arrives the way a user's does: inside the pass's event wait.
    Fl::add_timeout(
        0.0, [](void* data) { static_cast<Window*>(data)->do_callback(); }, window.get());
    int passes = 0;
    while (window->running && passes < 100000) {
        window->pass();
        ++passes;
    }
    EXPECT_FALSE(window->running);
    window->run(); // returns at once once closed
    EXPECT_FALSE(window->running);
    EXPECT_TRUE(window->shown()); // the close callback neither hides nor deletes the window
}

TEST_F(MainWindow, CallbackForAnotherWidgetDoesNotClose) {
    Fl_Widget* tabs = window->tabs;
    window->callback()(tabs, window.get());
    EXPECT_TRUE(window->running);
}
