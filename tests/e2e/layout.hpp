#pragma once
// Where the widgets of the main window are, in window coordinates, as the window builds them:
// the window is 700 x 800, the tab panels sit at (15, 260, 670, 535), and the connection panel
// is built 790 wide and scaled into (10, 10, 680, 130) by Fl_Group::resize.

#include "harness.hpp"

namespace quarn::e2e::layout {

// Fl_Group::resize (FLTK 1.4) moves a child's left and right edge x (of the 790-wide panel) by
// the change of width in proportion, truncated: x - (110 * x) / 790, then by the panel's new
// x of 10; heights stay.
constexpr int connectionX(int x) {
    return (x >= 790 ? x - 110 : x <= 0 ? x : x - (110 * x) / 790) + 10;
}
constexpr Rect connection(int x, int y, int w, int h) {
    return {connectionX(x), y + 10, connectionX(x + w) - connectionX(x), h};
}

inline constexpr Rect portInput = connection(10, 10, 120, 50);
inline constexpr Rect connectButton = connection(140, 10, 100, 50);
inline constexpr Rect disconnectButton = connection(250, 10, 100, 50);
inline constexpr Rect statusBox = connection(360, 10, 290, 50);
inline constexpr Rect autoButton = connection(660, 10, 60, 50);
inline constexpr Rect addressInput = connection(730, 10, 50, 50);
constexpr Rect identificationBox(int i) {
    return connection(10 + 260 * i, 70, 250, 50);
}

// The tab labels (y 220 to 245), in the order the tab set shows them; the device tab comes
// after "Error".
inline constexpr Point valuesTab{41, 235};
inline constexpr Point staticsTab{105, 235};
inline constexpr Point commandsTab{185, 235};
inline constexpr Point errorTab{256, 235};
inline constexpr Point deviceTab{305, 235};

// A read-out (quarn::gui::Value) at (x, y), 161 x 65 with a unit column u wide: the caption
// takes the top 19 pixels, the green field the 45 below, and the sunken text box sits 5 pixels
// inside the field.
struct Readout {
    int x;
    int y;
    int unitWidth;
    constexpr Rect text() const { return {x + 5, y + 24, 161 - unitWidth - 10, 35}; }
    constexpr Point field() const { return {x + 2, y + 41}; } // the green ring around the text
};

// Values tab: 17 read-outs in rows of four from y 325, lamps below, logging controls.
constexpr Readout valuesReadout(int i) {
    return {20 + 166 * (i % 4), 260 + 65 * (i / 4 + 1), 30};
}
enum ValuesReadout : int {
    AcPower = 0,
    AcCurrent,
    AcVoltage,
    Frequency,
    Pmax,
    DcPower,
    DcVoltage,
    Energy,
    Temp,
    StateNumber,
    StateName,
    Time,
    NightOff,
    StartDelay,
    CosphiTarget,
    Cosphi,
    Dac,
    valuesReadoutCount
};
// Lamp i of the Values tab: its group at (20 + 166 (i mod 4), 663 + 65 (i div 4), 159, 39); the
// lamp is 21 x 21 at 29 from the group's right edge.
constexpr Point valuesLamp(int i) {
    return {20 + 166 * (i % 4) + 159 - 29 + 10, 260 + 65 * ((i + 20) / 4 + 1) + 13 + 19};
}
enum ValuesLamp : int { RelayOn = 0, UacOk, FreqOk, Working, PmaxActive };
inline constexpr Rect logButton{518, 715, 161, 45};

// Statics tab: five read-outs at fixed places.
constexpr Readout staticsReadout(int i) {
    return {20 + 166 * (i % 4), 325 + 65 * (i / 4), 30};
}
enum StaticsReadout : int { SoftwareVersion = 0, ProductionDate, Reduction, ModulePower, Bom };

// Error tab: four columns of five read-outs (kind 5c + r), unit column 1 wide.
constexpr Readout errorReadout(int kind) {
    return {20 + 166 * (kind / 5), 325 + 65 * (kind % 5), 1};
}
inline constexpr Rect readErrorButton{518, 260, 161, 45};
inline constexpr Rect saveErrorButton{518, 715, 161, 45};

// Commands tab: columns 35, 170, 275, 380, 415; rows 305, 350, 395, 440.
inline constexpr Point cvModeOn{195, 327};
inline constexpr Point cvModeOff{245, 327};
inline constexpr Point inverterOn{195, 372};
inline constexpr Point inverterOff{245, 372};
inline constexpr Rect voltageSpinner{275, 305, 100, 45};
constexpr Point sendRow(int row) { // 0 CV mode, 1 inverter, 2 reset, 3 EEPROM
    return {395, 327 + 45 * row};
}
inline constexpr Point cvModeLamp{497, 327};
inline constexpr Point relayLamp{497, 372};

// A register editor: its colour box (the ring that shows green, blue, orange, yellow or red)
// with the spinner 5 pixels inside, and the send button beside it.
struct Editor {
    Rect box;
    Rect send;
    constexpr Rect spinner() const { return {box.x + 5, box.y + 5, box.w - 10, box.h - 10}; }
    constexpr Point field() const { return {box.x + 2, box.y + box.h / 2}; }
    constexpr Point input() const { return {box.x + 20, box.y + box.h / 2}; }
    // The spinner's up arrow: (h / 2 + 2) wide, h / 2 high at its right end.
    constexpr Point upArrow() const {
        return {spinner().x + spinner().w - 9, spinner().y + spinner().h / 4};
    }
};
// A single-register editor (WriteSingle) of width 161 at (x, y), send button 30 wide.
constexpr Editor single(int x, int y) {
    return {{x, y + 19, 161 - 30 - 1, 45}, {x + 161 - 30, y + 19, 30, 45}};
}
// Point i of an N-point curve row at (x, y) of width w: cells (w - 30 - N) / N wide, one pixel
// apart, the row's send button after the last.
constexpr Editor curvePoint(int x, int y, int w, int n, int i) {
    const int m = (w - 30 - n) / n;
    return {{x + 1 + i * (m + 1), y + 19, m, 45}, {x + 1 + n * (m + 1), y + 19, 30, 45}};
}

// Colours of a register editor's box (FLTK colours 0xRRGGBB00).
inline constexpr std::uint32_t editorGreen = 0x00B300;
inline constexpr std::uint32_t editorBlue = 0x3377FF;
inline constexpr std::uint32_t editorOrange = 0xFF8000;
inline constexpr std::uint32_t editorYellow = 0xFFEE00;
inline constexpr std::uint32_t editorRed = 0xE60026;
// The field behind a read-out's value.
inline constexpr std::uint32_t readoutGreen = 0x20FF00;

} // namespace quarn::e2e::layout
