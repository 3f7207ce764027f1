// The read-out widget, the lamp and the Statics panel on their own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include <FL/Fl.H>
#include <FL/Fl_Window.H>

#include "gui/led.hpp"
#include "gui/monitoring/statics.hpp"
#include "gui/monitoring/value.hpp"

using namespace quarn::gui;
using namespace quarn::polling;

namespace {

// Fltk makes a newly constructed window the current group, so each widget a test creates with new
// becomes the window's child and is deleted with it. showWindow ends the group before showing.
class Widgets : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "GUI tests need an X display (xvfb-run)";
        // Each test gets its own 700 by 800 window, replaced before the next test.
        window = std::make_unique<Fl_Window>(700, 800);
    }
    void showWindow() {
        window->end();
        window->show();
    }
    std::unique_ptr<Fl_Window> window;
};

// The text box and colour box must always be shown or hidden together. The result reports whether
// the field is shown.
bool fieldShown(const Value& value) {
    EXPECT_EQ(value.textBox->visible(), value.colourBox->visible());
    return value.textBox->visible() != 0;
}

// Turns a null label into an empty string so it can be compared with std::string.
std::string label(const Fl_Widget* widget) {
    return widget->label() ? widget->label() : "";
}

} // namespace

TEST_F(Widgets, ValueLaysOutCaptionFieldAndUnitColumn) {
    auto* value = new Value(20, 325, 161, 65, "Reduction", 30);
    showWindow();
    struct Box {
        const Fl_Widget* widget;
        int x, y, w, h;
    };
    // Caption takes the top 19 pixels (325 to 344), and the field the next 45. The colour box is
    // the width minus the 30-pixel unit column (131). The text box is inset by 5 on every side
    // (25, 349, 121 by 35). The unit box starts at 20 + 131 = 151.
    const Box boxes[] = {
        {value->labelBox, 20, 325, 161, 19},
        {value->colourBox, 20, 344, 131, 45},
        {value->textBox, 25, 349, 121, 35},
        {value->unitBox, 151, 344, 30, 45},
    };
    for (const Box& b : boxes) {
        EXPECT_EQ(b.widget->x(), b.x);
        EXPECT_EQ(b.widget->y(), b.y);
        EXPECT_EQ(b.widget->w(), b.w);
        EXPECT_EQ(b.widget->h(), b.h);
    }
    EXPECT_EQ(label(value->labelBox), "Reduction");
    EXPECT_EQ(value->labelBox->labelsize(), 12);
    EXPECT_EQ(value->colourBox->box(), FL_RFLAT_BOX);
    EXPECT_EQ(value->colourBox->color(), 0x20FF0000u);
    EXPECT_EQ(value->textBox->box(), FL_DOWN_BOX);
    EXPECT_EQ(value->textBox->align(), FL_ALIGN_RIGHT | FL_ALIGN_INSIDE);
    EXPECT_FALSE(fieldShown(*value)); // blank, without unit, until the first set
    EXPECT_EQ(value->unit(), nullptr);
}

TEST_F(Widgets, ValueShowsBlanksAndKeepsItsOwnCopy) {
    auto* value = new Value(20, 325, 161, 65, "Reduction", 30);
    showWindow();

    value->set("  5", "%");
    EXPECT_TRUE(fieldShown(*value));
    EXPECT_EQ(label(value->textBox), "  5");
    EXPECT_EQ(label(value->unitBox), "%");

    // An empty text hides the field only, leaving the caption and unit visible.
    value->set("", "%"); // blank: caption and unit remain
    EXPECT_FALSE(fieldShown(*value));
    EXPECT_TRUE(value->labelBox->visible());
    EXPECT_EQ(label(value->unitBox), "%");

    {
        std::string caller = "first";
        value->set(caller, "W");
        // The caller's buffer is overwritten and then destroyed. The value must still show
        // "second", so set keeps its own copy.
        caller = "second";
        value->set(caller, nullptr);
    } // the caller's text is gone
    EXPECT_STREQ(value->text(), "second");
    EXPECT_EQ(label(value->textBox), "second");
    EXPECT_EQ(value->unit(), nullptr);

    // The source points into the value's own buffer one character in. The result "econd" shows the
    // overlapping copy is handled.
    value->set(value->text() + 1, "V"); // from its own copy
    EXPECT_STREQ(value->text(), "econd");

    value->set("V1@2", nullptr); // '@' would start an FLTK symbol
    EXPECT_STREQ(value->text(), "V1@2");
    // text() keeps the raw "V1@2", while the label shows the doubled '@'.
    EXPECT_EQ(label(value->textBox), "V1@@2");

    const std::string longText(100, '7');
    value->set(longText, nullptr);
    // A text longer than the buffer is cut to capacity - 1 characters.
    EXPECT_EQ(std::string(value->text()), longText.substr(0, ReadoutText::capacity - 1));
}

TEST_F(Widgets, LedShowsOnOffAndUnknown) {
    // The three rectangles are the whole lamp, its caption and its square indicator.
    auto* led = new Led({20, 663, 159, 39}, {25, 672, 120, 21}, {150, 672, 21, 21}, "UAC OK");
    showWindow();
    EXPECT_EQ(label(led->labelBox), "UAC OK");
    EXPECT_EQ(led->box(), FL_FLAT_BOX);
    EXPECT_EQ(led->indicator->box(), FL_UP_BOX);
    EXPECT_FALSE(led->known);
    EXPECT_TRUE(led->indicator->visible());
    // Before any set, the state is unknown and the indicator is shown in grey.
    EXPECT_EQ(led->indicator->color(), FL_GRAY);

    led->set(true);
    EXPECT_TRUE(led->known && led->on);
    EXPECT_TRUE(led->indicator->visible());
    EXPECT_EQ(led->indicator->color(), FL_GREEN);

    led->set(false);
    EXPECT_TRUE(led->known);
    EXPECT_FALSE(led->on);
    EXPECT_EQ(led->indicator->color(), FL_GRAY);

    led->set(true);
    // clear returns the lamp to unknown and hides the indicator, unlike the initial unknown state,
    // where it is shown.
    led->clear();
    EXPECT_FALSE(led->known || led->on);
    EXPECT_FALSE(led->indicator->visible());

    led->set(false); // a known state shows the lamp again
    EXPECT_TRUE(led->indicator->visible());
}

// The polling cycle sets every read-out and lamp with each answer, mostly to what they already
// show; only a change may make the window draw again.
TEST_F(Widgets, ValueAndLedRedrawOnlyWhenWhatTheyShowChanges) {
    auto* value = new Value(20, 325, 161, 65, "Reduction", 30);
    auto* led = new Led({20, 663, 159, 39}, {25, 672, 120, 21}, {150, 672, 21, 21}, "UAC OK");
    showWindow();
    // Drawn once on the virtual display, nothing left to draw.
    for (int i = 0; i < 500 && (window->damage() != 0 || !window->visible()); ++i) {
        Fl::wait(0.01);
        Fl::flush();
    }
    // What the window has to draw after a step: nothing, the children that changed (a read-out's
    // field: the window itself draws nothing), or more.
    enum Redraw { Nothing, ChangedChildren, More };
    struct Step {
        const char* what;
        std::function<void()> change;
        Redraw redraw;
    };
    const std::string longText(100, '7');
    const Step steps[] = {
        {"first text", [&] { value->set("  5", "%"); }, More},
        {"same text and unit", [&] { value->set("  5", "%"); }, Nothing},
        {"same text from another buffer", [&] { value->set(std::string("  5"), "%"); }, Nothing},
        {"other text", [&] { value->set("  6", "%"); }, ChangedChildren},
        {"text that begins as the shown one", [&] { value->set("  65", "%"); }, ChangedChildren},
        {"text that is the start of the shown one", [&] { value->set("  6", "%"); },
         ChangedChildren},
        {"other unit", [&] { value->set("  6", "V"); }, More},
        {"unit gone", [&] { value->set("  6", nullptr); }, More},
        {"blank", [&] { value->set("", nullptr); }, More}, // the background shows again
        {"blank again", [&] { value->set("", nullptr); }, Nothing},
        {"long text, cut", [&] { value->set(longText, nullptr); }, ChangedChildren},
        {"the same long text, cut the same", [&] { value->set(longText, nullptr); }, Nothing},
        {"lamp on", [&] { led->set(true); }, ChangedChildren},
        {"lamp on again", [&] { led->set(true); }, Nothing},
        {"lamp off", [&] { led->set(false); }, ChangedChildren},
        {"lamp off again", [&] { led->set(false); }, Nothing},
        {"lamp unknown", [&] { led->clear(); }, ChangedChildren},
        {"lamp unknown again", [&] { led->clear(); }, Nothing},
        {"lamp off once known again", [&] { led->set(false); }, ChangedChildren},
    };
    for (const Step& step : steps) {
        Fl::flush();
        // Flushing first clears the damage left by the previous step, so each step is judged on
        // its own.
        ASSERT_EQ(window->damage(), 0) << "before: " << step.what;
        step.change();
        const int damage = window->damage();
        // Only FL_DAMAGE_CHILD alone counts as ChangedChildren. Any other nonzero damage means the
        // window itself must draw.
        const Redraw seen = damage == 0                 ? Nothing
                            : damage == FL_DAMAGE_CHILD ? ChangedChildren
                                                        : More;
        EXPECT_EQ(seen, step.redraw) << step.what << " (window damage " << damage << ")";
    }
    EXPECT_TRUE(led->known && !led->on && led->indicator->visible());
    EXPECT_EQ(std::string(value->text()), longText.substr(0, ReadoutText::capacity - 1));
}

TEST_F(Widgets, LedLampStaysSquareWhenResized) {
    auto* led = new Led({20, 663, 159, 39}, {25, 672, 120, 21}, {150, 672, 21, 21}, "UAC OK");
    showWindow();
    // With the height unchanged, the indicator keeps its 21 by 21 square even though the lamp is
    // twice as wide.
    led->resize(20, 663, 318, 39); // twice as wide, as high as before
    EXPECT_EQ(led->w(), 318);
    EXPECT_EQ(led->indicator->h(), 21);
    EXPECT_EQ(led->indicator->w(), 21);
    led->resize(10, 600, 159, 78); // twice as high
    EXPECT_EQ(led->indicator->w(), led->indicator->h());
    // When the lamp grows taller, the indicator grows too but stays square.
    EXPECT_GT(led->indicator->h(), 21);
}

TEST_F(Widgets, StaticsReadoutsSitAtFixedWindowPositions) {
    // Two different panel rectangles. The readouts must land at the same window positions in both.
    for (const auto& [x, y] : {std::pair{15, 260}, std::pair{100, 40}}) {
        // Replacing the window destroys the previous one together with the panel built in it.
        window = std::make_unique<Fl_Window>(700, 800);
        auto* panel = new Static(x, y, 670, 535);
        showWindow();
        const char* captions[] = {"SW-Version", "Production Date", "Reduction", "Module Power",
                                  "BOM"};
        const int xs[] = {20, 186, 352, 518, 20};
        const int ys[] = {325, 325, 325, 325, 390};
        // The caption and position arrays hold five entries, so Static::readoutCount must not
        // exceed five.
        for (std::size_t i = 0; i < Static::readoutCount; ++i) {
            const Value& readout = *panel->readouts[i];
            EXPECT_EQ(label(readout.labelBox), captions[i]);
            EXPECT_EQ(readout.x(), xs[i]);
            // Four readouts sit in the first row at y 325 and the fifth in the second row at y
            // 390. This matches the Battery panel's column and row grid.
            EXPECT_EQ(readout.y(), ys[i]);
            EXPECT_EQ(readout.w(), 161);
            EXPECT_EQ(readout.h(), 65);
            EXPECT_EQ(readout.unitBox->w(), 30);
            EXPECT_FALSE(fieldShown(readout));
            EXPECT_EQ(readout.unit(), nullptr);
            EXPECT_EQ(readout.parent(), panel);
        }
        EXPECT_TRUE(panel->visible());
    }
}
