#pragma once
// The steps a technician takes in the window, and what each step should lead to, shared by the
// device runs and the fault runs.

#include <string>

#include "harness.hpp"
#include "layout.hpp"
#include "oracle.hpp"

namespace quarn::e2e {

using State = std::map<std::string, std::string>;

// How the program's widgets look with a given text.
Look statusLook(const std::string& text);
Look identificationLook(int i, const std::string& text);
Look buttonLook(Rect button, const std::string& label, bool active = true);
Look readoutLook(const layout::Readout& readout, const std::string& text);
Look spinnerLook(const layout::Editor& editor, double value, double step, double minimum,
                 double maximum);

class Session : public Run {
protected:
    State deviceState() { return simulator->state(); }
    static std::string text(const State& state, int index) {
        const auto found = state.find("text " + std::to_string(index));
        return found == state.end() ? "" : found->second;
    }
    std::uint16_t word(const State& state, int index, std::size_t w = 0) const {
        return simulator->word(state, index, w);
    }
    Scales scales(const State& state) const;

    void showTab(Point tab) const { window.click(tab); }
    // Types the simulator's port into the port field and presses Connect.
    void connect() const;
    // The status box, the three identification texts and the buttons of a connected panel.
    void expectIdentified(const State& state, double seconds);
    bool readoutsFilled(bool all) const; // all 17 read-outs of the Values tab show a value
    // PMAX, cos phi and DAC, which do not move, show what the device holds.
    void expectSteadyValues(const State& state);
    void expectStatics(const State& state, const std::string& modulePower);
    void expectErrorReadouts(const std::vector<std::uint16_t>& record, double seconds);

    // Presses the button that opens the save dialog and chooses `name` in the run folder: in
    // the native dialog by typing the path, in FLTK's own chooser by taking the name it offers.
    // The chosen file's path; "" (with a failure) when no file came of it.
    std::string saveThroughDialog(Rect button, const std::string& name, const std::string& ext,
                                  const std::string& title = "Choose csv logging file");

    // Starts CSV logging into the run folder; the file's path.
    std::string startLogging() {
        return saveThroughDialog(layout::logButton, "values.csv", ".csv");
    }
    void stopLogging();
    int csvLines(const std::string& path) const {
        return static_cast<int>(linesOf(readFile(path)).size());
    }
    CsvCheck checkLog(const std::string& path);
    // The error log file against the record the program read last and the device's texts.
    void expectErrorLog(const std::string& path, const State& state, std::int64_t savedFrom,
                        std::int64_t savedUntil);

    void disconnect();
    // Closes the window and expects the program to end with 0.
    void closeWindow();
};

} // namespace quarn::e2e
