// The keyboard focus ring: drawn around the whole control that holds the focus, for every kind of
// control the program's windows have, and nowhere once the focus has gone.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Image_Surface.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Input_Choice.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/Fl_Slider.H>
#include <FL/Fl_Spinner.H>
#include <FL/Fl_Tabs.H>

#include "gui/focus_mark.hpp"

using quarn::gui::FocusArea;
using quarn::gui::focusAreaOf;
using quarn::gui::focusMarkColour;
using quarn::gui::FocusMarkedWindow;

namespace {

// Pixels are stored row by row, w × h of them, each as 0xRRGGBB. at() does no range check, so x
// and y must lie inside the image.
struct Pixels {
    int w = 0;
    int h = 0;
    std::vector<std::uint32_t> rgb;
    std::uint32_t at(int x, int y) const { return rgb[static_cast<std::size_t>(y * w + x)]; }
};

// The window as its draw() paints it, pixel for pixel at zoom 1.
Pixels drawn(Fl_Window& window) {
    // The window is drawn into an offscreen surface made current for the draw and popped right
    // after, so the pixels are what draw() paints, without depending on the screen.
    Fl_Image_Surface surface(window.w(), window.h());
    Fl_Surface_Device::push_current(&surface);
    surface.draw(&window, 0, 0);
    Fl_RGB_Image* image = surface.image();
    Fl_Surface_Device::pop_current();
    // data_w() and data_h() give the size of the pixel data, which is what the index arithmetic in
    // at() needs.
    Pixels p{image->data_w(), image->data_h(), {}};
    const auto* bytes = reinterpret_cast<const unsigned char*>(image->data()[0]);
    // Bytes per pixel. Only the first three, red, green and blue, are kept from each pixel.
    const int depth = image->d();
    for (int i = 0; i < p.w * p.h; ++i) {
        const unsigned char* px = bytes + static_cast<std::ptrdiff_t>(i) * depth;
        p.rgb.push_back(static_cast<std::uint32_t>(px[0] << 16 | px[1] << 8 | px[2]));
    }
    // The image from surface.image() belongs to the caller.
    delete image;
    return p;
}

// An FLTK RGB colour is 0xRRGGBB00; shifting out the low byte gives the 0xRRGGBB form that Pixels
// stores.
constexpr std::uint32_t ring = focusMarkColour >> 8;

// The ring's pixels in the middle of each side of `a`, just outside it.
std::vector<std::uint32_t> ringSides(const Pixels& p, const FocusArea& a) {
    // Left, right, top and bottom, one pixel outside the area. For the button {140, 60, 120, 30}
    // these are (139, 75), (260, 75), (200, 59) and (200, 90).
    return {p.at(a.x - 1, a.y + a.h / 2), p.at(a.x + a.w, a.y + a.h / 2),
            p.at(a.x + a.w / 2, a.y - 1), p.at(a.x + a.w / 2, a.y + a.h)};
}

class FocusMark : public ::testing::Test {
protected:
    void SetUp() override {
        // The scheme is set before any widget is built, so every control draws with it.
        Fl::scheme("plastic");
        window = std::make_unique<FocusMarkedWindow>(100, 100, 640, 420, "focus");
        slider = new Fl_Slider(20, 20, 300, 20);
        slider->type(FL_HOR_NICE_SLIDER);
        // The flat box leaves the slider's own focus mark around the knob only, so the ring around
        // the whole track comes from the window.
        slider->box(FL_FLAT_BOX); // as the refresh slider: its own mark is around the knob only
        choice = new Fl_Choice(20, 60, 100, 30);
        choice->add("3 s|10 s");
        choice->value(0);
        button = new Fl_Button(140, 60, 120, 30, "Start");
        check = new Fl_Check_Button(280, 60, 80, 30, "auto");
        auto* pair = new Fl_Group(420, 60, 100, 30); // two buttons side by side, as On and Off
        on = new Fl_Button(420, 60, 50, 30, "On");
        off = new Fl_Button(470, 60, 50, 30, "Off");
        // Ended here so that the widgets that follow belong to the window and not to the pair.
        pair->end();
        input = new Fl_Input(20, 110, 120, 30);
        spinner = new Fl_Spinner(160, 110, 100, 30);
        inputChoice = new Fl_Input_Choice(280, 110, 120, 30);
        tabs = new Fl_Tabs(20, 170, 600, 230);
        // The groups start at y 195, which leaves the row 170 to 195 for the tab labels: the 25
        // pixels high area expected for the tab bar.
        auto* first = new Fl_Group(20, 195, 600, 205, "Values");
        tabButton = new Fl_Button(40, 220, 100, 30, "In tab");
        first->end();
        auto* second = new Fl_Group(20, 195, 600, 205, "Error");
        second->end();
        tabs->end();
        window->end();
        // The window is shown and events are processed before any test sets the focus or draws.
        window->show();
        Fl::check();
    }
    void TearDown() override {
        // The focus is cleared before the window and its widgets are destroyed, so FLTK's global
        // focus pointer never points at a destroyed widget.
        Fl::focus(nullptr);
        window.reset();
    }

    // Only the window is owned here; the widgets are children of the window or its groups, and
    // FLTK groups delete their children.
    std::unique_ptr<FocusMarkedWindow> window;
    Fl_Slider* slider = nullptr;
    Fl_Choice* choice = nullptr;
    Fl_Button* button = nullptr;
    Fl_Check_Button* check = nullptr;
    Fl_Button* on = nullptr;
    Fl_Button* off = nullptr;
    Fl_Input* input = nullptr;
    Fl_Spinner* spinner = nullptr;
    Fl_Input_Choice* inputChoice = nullptr;
    Fl_Tabs* tabs = nullptr;
    Fl_Button* tabButton = nullptr;
};

} // namespace

TEST_F(FocusMark, EveryKindOfControlShowsTheRingAroundItsWholeArea) {
    struct Case {
        const char* what;
        Fl_Widget* focus;
        FocusArea area; // the control as the user sees it
    };
    // In two cases the focused widget and the ringed area differ: a spinner's text field rings the
    // whole spinner, and an input choice's text field rings it together with its button.
    const Case cases[] = {
        {"slider with its track", slider, {20, 20, 300, 20}},
        {"choice", choice, {20, 60, 100, 30}},
        {"button", button, {140, 60, 120, 30}},
        {"check button", check, {280, 60, 80, 30}},
        {"the first of two buttons in a group of their own", on, {420, 60, 50, 30}},
        {"the second of two buttons in a group of their own", off, {470, 60, 50, 30}},
        {"text field", input, {20, 110, 120, 30}},
        {"spinner's text field: the spinner with its arrows",
         spinner->child(0),
         {160, 110, 100, 30}},
        {"input choice's text field: with its button", inputChoice->input(), {280, 110, 120, 30}},
        {"tab bar: its row of labels", tabs, {20, 170, 600, 25}},
        {"button inside a tab", tabButton, {40, 220, 100, 30}},
    };
    for (const Case& c : cases) {
        Fl::focus(c.focus);
        // The assertion makes sure the widget really took the focus before its ring is looked for.
        ASSERT_EQ(Fl::focus(), c.focus) << c.what;
        const FocusArea a = focusAreaOf(*c.focus);
        // The rectangles are compared as strings, so a failure prints all four numbers of both
        // rectangles together.
        EXPECT_EQ(std::to_string(a.x) + "," + std::to_string(a.y) + " " + std::to_string(a.w) +
                      "x" + std::to_string(a.h),
                  std::to_string(c.area.x) + "," + std::to_string(c.area.y) + " " +
                      std::to_string(c.area.w) + "x" + std::to_string(c.area.h))
            << c.what;
        // Drawn after each change of focus, so every case sees only its own ring.
        const Pixels p = drawn(*window);
        for (const std::uint32_t side : ringSides(p, a)) {
            EXPECT_EQ(side, ring) << c.what;
        }
    }
}

TEST_F(FocusMark, TheRingGoesWithTheFocus) {
    Fl::focus(slider);
    const Pixels withSlider = drawn(*window);
    for (const std::uint32_t side : ringSides(withSlider, focusAreaOf(*slider))) {
        EXPECT_EQ(side, ring);
    }
    Fl::focus(button);
    const Pixels withButton = drawn(*window);
    // The slider's area is checked after the focus has moved to the button, so the slider's ring
    // must be gone.
    for (const std::uint32_t side : ringSides(withButton, focusAreaOf(*slider))) {
        EXPECT_NE(side, ring) << "the slider keeps a ring without the focus";
    }
    // Without a focus there is no ring at all.
    Fl::focus(nullptr);
    const Pixels none = drawn(*window);
    int ringPixels = 0;
    // Every pixel of the window is counted, so a ring drawn anywhere fails the test.
    for (const std::uint32_t px : none.rgb) {
        ringPixels += px == ring ? 1 : 0;
    }
    EXPECT_EQ(ringPixels, 0);
}
