// The Battery, Solar and Wind panels as built from their element and layout tables, walked
// element by element against the tables written out here: captions, units, register indices,
// ranges, steps, converters and places.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include <FL/Fl_Input.H>

#include "gui/parameters/device_panel.hpp"
#include "polling/device_parameters.hpp"
#include "records/parameter_set.hpp"

using namespace quarn::gui;
using quarn::polling::DeviceParameters;
using quarn::protocol::Response;
using quarn::protocol::ResponseType;

namespace {

// The converter pairs, as register word -> display value and display value -> word.
enum class Kind { Deci, Whole, Offset100, Filt20ms, Correction, Filt80ms };

// Gives the display value each converter kind must produce for register word r. The test compares
// these doubles exactly, so the panel's converters must evaluate to the same doubles. For example,
// Correction with word 255 gives (255 - 127.5) * 0.062055 = 7.9120125.
double expectedFrom(Kind kind, std::uint16_t r) {
    switch (kind) {
    case Kind::Deci:
        return r / 10.0;
    case Kind::Whole:
        return r;
    case Kind::Offset100:
        return r - 100.0;
    case Kind::Filt20ms:
        return r * 0.02;
    case Kind::Correction:
        return (r - 127.5) * 0.062055;
    case Kind::Filt80ms:
        return r * 0.08;
    }
    return 0;
}
// The display value 12.0 gives a different word under every kind.
std::uint16_t expectedWordOf12(Kind kind) {
    switch (kind) {
    case Kind::Deci:
        return 120;
    case Kind::Whole:
        return 12;
    case Kind::Offset100:
        return 112;
    case Kind::Filt20ms:
        return 600;
    case Kind::Correction:
        return 320; // trunc(12 / 0.062055 + 127.5) = trunc(320.877...)
    case Kind::Filt80ms:
        return 150;
    }
    return 0;
}

// One expected element. reads and writes hold one register index per editor, in point order. x, y
// and w give the element's place, and its height is always checked against 65.
struct Row {
    const char* caption;
    const char* unit;
    // Read and write indices can differ, as with UDCLOW, which reads 50 and writes 120.
    std::vector<int> reads;
    std::vector<int> writes;
    double minimum;
    double maximum;
    double step;
    Kind kind;
    int x;
    int y;
    int w;
};

// Builds count consecutive indices from first, so run(157, 10) gives 157 to 166. A count of zero
// gives an empty list.
std::vector<int> run(int first, int count) {
    std::vector<int> indices;
    for (int i = 0; i < count; ++i) {
        indices.push_back(first + i);
    }
    return indices;
}

// What an element shows and holds.
struct Seen {
    std::string caption;
    std::string unit;
    // This is the element itself, seen as its group, so its position can be compared with the row.
    const Fl_Group* group;
    std::vector<const RegisterEditor*> editors;
    const Fl_Box* labelBox;
};

using ParameterElement = std::variant<WriteSingle*, Curve*>;

// A device tab: its model and its panel at the place the main window gives it.
struct Tab {
    // model is declared before panel, so it is built first and the panel can take a reference to
    // it. Reordering the members would hand the panel an unbuilt model.
    Tab(std::uint16_t type, std::span<const quarn::polling::ElementRow> table,
        const PanelLayout& layout, int x = 15, int y = 260, int w = 670, int h = 535)
        : model(type, table), panel(x, y, w, h, model, layout) {}
    DeviceParameters model;
    DevicePanel panel;
};

// The panel's elements in the order its children were built.
std::vector<ParameterElement> elementsOf(DevicePanel& panel) {
    std::vector<ParameterElement> out;
    for (int i = 0; i < panel.children(); ++i) {
        // Children that are neither element kind are skipped, such as the Wind panel's heading
        // box. That is why the element count can be lower than panel.children().
        if (auto* single = dynamic_cast<WriteSingle*>(panel.child(i))) {
            out.emplace_back(single);
        } else if (auto* curve = dynamic_cast<Curve*>(panel.child(i))) {
            out.emplace_back(curve);
        }
    }
    return out;
}

// A WriteSingle contributes its one editor and a Curve contributes all of its editors in order.
// The unit text comes from the send button's unit box in both cases.
Seen seen(const ParameterElement& element) {
    return std::visit(
        [](auto* e) {
            Seen s{e->labelBox->label(), e->sendButton->unitBox->label(), e, {}, e->labelBox};
            if constexpr (std::is_same_v<decltype(e), WriteSingle*>) {
                s.editors.push_back(e->editor.get());
            } else {
                for (const auto& editor : e->editors) {
                    s.editors.push_back(editor.get());
                }
            }
            return s;
        },
        element);
}

// The ASSERT on the editor count returns from this helper only, so a wrong count skips that
// element's per-point checks while the calling test goes on.
void expectElement(const ParameterElement& element, const Row& row) {
    const Seen s = seen(element);
    SCOPED_TRACE(row.caption);
    EXPECT_EQ(s.caption, row.caption);
    EXPECT_EQ(s.unit, row.unit);
    EXPECT_EQ(s.group->x(), row.x);
    EXPECT_EQ(s.group->y(), row.y);
    EXPECT_EQ(s.group->w(), row.w);
    EXPECT_EQ(s.group->h(), 65);
    EXPECT_TRUE(s.labelBox->visible());
    ASSERT_EQ(s.editors.size(), row.reads.size());
    for (std::size_t i = 0; i < s.editors.size(); ++i) {
        const RegisterEditor& e = *s.editors[i];
        SCOPED_TRACE("point " + std::to_string(i));
        EXPECT_EQ(e.model.readIndex, row.reads[i]);
        EXPECT_EQ(e.model.writeIndex, row.writes[i]);
        EXPECT_EQ(e.spinner->minimum(), row.minimum);
        EXPECT_EQ(e.spinner->maximum(), row.maximum);
        EXPECT_EQ(e.spinner->step(), row.step);
        // Probes the ends and middle of a byte, plus a word beyond 255, so each converter is
        // checked outside the spinner range too.
        for (int word : {0, 127, 255, 1000}) {
            const auto r = static_cast<std::uint16_t>(word);
            EXPECT_EQ(e.model.fromRegister(r), expectedFrom(row.kind, r)) << "word " << r;
        }
        EXPECT_EQ(e.model.toRegister(12.0), expectedWordOf12(row.kind));
        // Before any read, each editor is Disabled with its spinner and colour box hidden.
        EXPECT_EQ(e.model.state, RegisterEditor::Disabled);
        EXPECT_FALSE(e.spinner->visible());
        EXPECT_FALSE(e.colourBox->visible());
    }
}

// The text in a spinner's input field.
std::string spinnerText(const RegisterEditor& editor) {
    return static_cast<const Fl_Input*>(editor.spinner->child(0))->value();
}
// Enables the editor and lets it read `word`.
void readInto(RegisterEditor& editor, std::uint16_t word) {
    // The value returned by the first tick is handed back to the second tick together with a
    // Value16 answer carrying word. The editor must reach Ready, or the calling test stops.
    editor.enable();
    const auto read = editor.tick(true, {}, {}, 0);
    Response r;
    r.type = static_cast<std::uint8_t>(ResponseType::Value16);
    r.words[0] = word;
    editor.tick(false, r, read, 0);
    ASSERT_EQ(editor.model.state, RegisterEditor::Ready);
}

// 127.5 * 0.062055 = 7.9120125, the magnitude reached by word 0 or 255 under Correction. It serves
// as the curve spinners' bound in both directions.
const double cor = 127.5 * 0.062055;

} // namespace

TEST(BatteryPanel, ElementsAsTabled) {
    // Uses the default tab rectangle, so the panel starts at 15, 260.
    Tab tab(quarn::polling::batteryDeviceType, quarn::polling::batteryElements, batteryLayout);
    DevicePanel& panel = tab.panel;
    const std::vector<ParameterElement> elements = elementsOf(panel);
    // clang-format off
    const std::vector<Row> rows = {
        {"UDCLOW", "V", {50}, {120}, 0.1, 6550.0, 0.1, Kind::Deci, 20, 260, 161},
        {"UDCSTART", "V", {46}, {116}, 0.1, 6550.0, 0.1, Kind::Deci, 186, 260, 161},
        {"MODUS", "", {43}, {43}, 0, 255.0, 1.0, Kind::Whole, 352, 260, 161},
        {"PMAX", "W", {39}, {39}, 0.1, 6550.0, 0.1, Kind::Deci, 518, 260, 161},
        {"UMIN_ext", "V", {44}, {115}, 0.1, 6550.0, 0.1, Kind::Deci, 20, 325, 161},
        {"Z_usolbatfilt", "s", {112}, {112}, 0, 0.5, 0.02, Kind::Filt20ms, 186, 325, 161},
        {"usolbaterr", "V", {48}, {118}, 0.1, 6550.0, 0.1, Kind::Deci, 352, 325, 161},
        {"USOLBAT", "V", {47}, {117}, 0.1, 6550.0, 0.1, Kind::Deci, 518, 325, 161},
        {"UMAX_ext", "V", {45}, {114}, 0.1, 6550.0, 0.1, Kind::Deci, 20, 390, 161},
        {"S_BIOFF", "", {52}, {52}, 0, 2.0, 1.0, Kind::Whole, 186, 390, 161},
        {"pmaxerr", "W", {113}, {113}, 0.1, 6550.0, 0.1, Kind::Deci, 352, 390, 161},
        {"PMAXcharge", "W", {42}, {42}, 0.1, 6550.0, 0.1, Kind::Deci, 518, 390, 161},
        {"UDCHIGH", "V", {51}, {121}, 0.1, 6550.0, 0.1, Kind::Deci, 20, 455, 161},
        {"Ext10V_RED    [0.5V  |  5.0V  |  9.5V] % from PMAX", "%", {151, 152, 153},
         {151, 152, 153}, -100.0, 100.0, 1.0, Kind::Offset100, 20, 520, 327},
        {"Ext10V_CV    [0.5V  |  5.0V  |  9.5V]", "V", {154, 155, 156}, {138, 139, 140}, 0.1,
         6550.0, 0.1, Kind::Deci, 352, 520, 327},
        {"UsolCor_KL    X 0\xE2\x80\xA6" "9", "DAC", run(157, 10), run(157, 10), 1.0, 255.0, 1.0,
         Kind::Whole, 20, 585, 660},
        {"UsolCor_KL    Y 0\xE2\x80\xA6" "4", "\xCE\x94V", run(141, 5), run(141, 5), -cor, cor,
         0.062055, Kind::Correction, 20, 650, 660},
        {"UsolCor_KL    Y 5\xE2\x80\xA6" "9", "\xCE\x94V", run(146, 5), run(146, 5), -cor, cor,
         0.062055, Kind::Correction, 20, 715, 660},
    };
    // clang-format on
    ASSERT_EQ(elements.size(), rows.size());
    // Single elements sit in four columns at x 20, 186, 352 and 518, which is 161 wide plus a 5
    // gap. Rows step by the element height of 65, starting at y 260. Curves span two columns (327
    // wide) or the full width (660).
    for (std::size_t i = 0; i < rows.size(); ++i) {
        expectElement(elements[i], rows[i]);
        // The first 13 rows must be WriteSingle (variant index 0) and the last 5 must be Curve
        // (index 1).
        EXPECT_EQ(elements[i].index(), i < 13 ? 0u : 1u)
            << "element " << i << ": WriteSingle or Curve";
    }
    // 18 children, all of them elements, so the Battery panel has no heading box.
    EXPECT_EQ(panel.children(), 18);
    // Building the panel must leave the model's next at 0.
    EXPECT_EQ(tab.model.next, 0u);
}

TEST(BatteryPanel, ShownTextsFollowTheStep) {
    Tab tab(quarn::polling::batteryDeviceType, quarn::polling::batteryElements, batteryLayout);
    DevicePanel& panel = tab.panel;
    struct Case {
        RegisterEditor* editor;
        std::uint16_t word;
        const char* text;
    };
    // The number of decimals shown follows the step. Step 0.1 gives one decimal ("48.0"). Step
    // 0.02 gives two (25 * 0.02 shown as "0.50"). Step 1 gives none. Step 0.062055 gives six: word
    // 128 is 0.5 * 0.062055 = 0.0310275, shown as "0.031027".
    const Case cases[] = {
        {panel.singles[0]->editor.get(), 0, "0.0"}, // below the minimum 0.1
        {panel.singles[0]->editor.get(), 480, "48.0"},
        {panel.singles[5]->editor.get(), 25, "0.50"}, // Z_usolbatfilt
        {panel.singles[2]->editor.get(), 255, "255"}, // MODUS
        {panel.curves[0]->editors[0].get(), 0, "-100"},
        {panel.curves[3]->editors[0].get(), 128, "0.031027"},
        {panel.curves[3]->editors[0].get(), 255, "7.912012"},
    };
    for (const Case& c : cases) {
        // Each case enables and reads a fresh editor, except singles[0] and curves[3] editor 0,
        // which are read twice in a row.
        readInto(*c.editor, c.word);
        EXPECT_EQ(spinnerText(*c.editor), c.text) << "word " << c.word;
    }
}

TEST(SolarPanel, OneElementAtAFixedPlace) {
    Tab tab(quarn::polling::solarDeviceType, quarn::polling::solarElements, solarLayout);
    DevicePanel& panel = tab.panel;
    const std::vector<ParameterElement> elements = elementsOf(panel);
    ASSERT_EQ(elements.size(), 1u);
    expectElement(elements[0],
                  {"Tracking Concept", "", {52}, {52}, 0, 2.0, 1.0, Kind::Whole, 20, 260, 161});
    // The place does not follow the panel's rectangle at construction.
    Tab elsewhere(quarn::polling::solarDeviceType, quarn::polling::solarElements, solarLayout, 100,
                  100, 400, 400);
    // The second tab sits at 100, 100, yet the element stays at 20, 260 as the layout table gives
    // it.
    EXPECT_EQ(elsewhere.panel.singles[0]->x(), 20);
    EXPECT_EQ(elsewhere.panel.singles[0]->y(), 260);

    // The range is 0 to 2, yet word 7 is displayed without clamping.
    readInto(*panel.singles[0]->editor, 7); // outside the range: shown as it is
    EXPECT_EQ(spinnerText(*panel.singles[0]->editor), "7");
}

TEST(WindPanel, ElementsAndCaptionBoxAsTabled) {
    Tab tab(quarn::polling::windDeviceType, quarn::polling::windElements, windLayout);
    DevicePanel& panel = tab.panel;
    const std::vector<ParameterElement> elements = elementsOf(panel);
    // clang-format off
    const std::vector<Row> rows = {
        {"U_DC_START", "V", {46}, {116}, 0.1, 6550.0, 0.1, Kind::Deci, 20, 260, 161},
        {"U_DC_HIGH", "V", {51}, {121}, 0.1, 6550.0, 0.1, Kind::Deci, 186, 260, 161},
        {"Z_PT1WINDUSOL", "s", {79}, {79}, 0.16, 20.4, 0.08, Kind::Filt80ms, 352, 260, 161},
        {"P_MAX", "W", {39}, {39}, 0.1, 6550.0, 0.1, Kind::Deci, 518, 260, 161},
        {"X 00\xE2\x80\xA6" "07 Power", "W", run(80, 8), run(167, 8), 1.0, 65500.0, 1.0,
         Kind::Whole, 20, 455, 660},
        {"Y 00\xE2\x80\xA6" "07 Voltage", "V", run(96, 8), run(122, 8), 0.1, 6550.0, 0.1,
         Kind::Deci, 20, 520, 660},
        {"X 08\xE2\x80\xA6" "15 Power", "W", run(88, 8), run(175, 8), 1.0, 65500.0, 1.0,
         Kind::Whole, 20, 585, 660},
        {"Y 08\xE2\x80\xA6" "15 Voltage", "V", run(104, 8), run(130, 8), 0.1, 6550.0, 0.1,
         Kind::Deci, 20, 650, 660},
    };
    // clang-format on
    ASSERT_EQ(elements.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        expectElement(elements[i], rows[i]);
        // Wind has four singles in the first row, then four full-width curves from y 455 down.
        EXPECT_EQ(elements[i].index(), i < 4 ? 0u : 1u) << "WriteSingle or Curve";
    }
    // The heading occupies the 45 pixels from y 410 to 455, above the first curve. It spans the
    // panel's full default width of 670 starting at x 15.
    const Fl_Box& caption = *panel.heading;
    EXPECT_STREQ(caption.label(), "WIND_CURVE");
    EXPECT_EQ(caption.x(), 15);
    EXPECT_EQ(caption.y(), 410);
    EXPECT_EQ(caption.w(), 670);
    EXPECT_EQ(caption.h(), 45);
    EXPECT_EQ(caption.align(), FL_ALIGN_CENTER);
    EXPECT_EQ(caption.labelsize(), FL_NORMAL_SIZE);
    EXPECT_EQ(panel.children(), 9);
    // Nine children are eight elements plus the heading, which is built after the four singles.
    EXPECT_EQ(panel.child(4), &caption) << "between the single elements and the curves";

    RegisterEditor& filter = *panel.singles[2]->editor;
    // 255 * 0.08 = 20.4, shown with the two decimals of step 0.08.
    readInto(filter, 255);
    EXPECT_EQ(spinnerText(filter), "20.40");
    RegisterEditor& power = *panel.curves[0]->editors[0];
    readInto(power, 65535); // above the maximum 65500: shown as it is
    EXPECT_EQ(spinnerText(power), "65535");
}
