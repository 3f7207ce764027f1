// ondrix-cli beside the window on the same simulated device: the CSV log and the parameter set
// it writes are the bytes the window's logging and the parameter set window's Save write for
// the same values at the same virtual times. Each run has a simulated inverter of its own,
// started at the run's beginning, and passes every 0.1 ms of virtual time.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/device_work.hpp"
#include "gui/parameter_set/parameter_set_window.hpp"
#include "support/program.hpp"

using namespace quarn;
using test::SimulatedPort;
using test::VirtualTime;

namespace {

struct VirtualClock final : cli::Clock {
    std::int64_t now() const override { return VirtualTime::micros; }
    std::int64_t wall() const override {
        return VirtualTime::micros + VirtualTime::wallOffsetMicros;
    }
    bool stop() const override { return false; }
    bool showsProgress() const override { return false; }
    void between(const polling::Session&, bool, std::int64_t) override {
        VirtualTime::advance(100);
    }
};

std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A set file without its date line (each run saves at its own wall-clock time).
std::string withoutDate(const std::string& text) {
    std::istringstream in(text);
    std::string out;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("date;", 0) != 0) {
            out += line + "\n";
        }
    }
    return out;
}

class CliBesideWindow : public test::ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        folder = std::filesystem::path(::testing::TempDir()) /
                 ("ondrix-cli-window-" +
                  std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }
    void TearDown() override {
        ProgramTest::TearDown();
        std::filesystem::remove_all(folder);
    }

    // The window's passes as ondrix-cli runs its own: a pass, the check, 0.1 ms.
    void passUntil(const std::function<bool()>& done) {
        for (int i = 0; i < 100'000'000; ++i) {
            window->poll();
            if (done()) {
                return;
            }
            Fl::check();
            VirtualTime::advance(passMicros);
        }
        FAIL() << "never done";
    }
    bool columnsHoldValues() {
        for (const polling::CacheIndex entry : polling::quantity::csvColumns) {
            if (!window->registerCache[entry].holdsValue()) {
                return false;
            }
        }
        return true;
    }

    // ondrix-cli on a simulated inverter of its own, made at the virtual moment the fixture's
    // was made for the window: the simulated values follow the clock, so the same moments give
    // the same values.
    int runCli(std::vector<std::string> arguments, std::string& out, std::string& err) {
        VirtualTime::micros = windowStart;
        simulator::Device own({}, VirtualTime::micros);
        simulator::Attachment ownAttachment("SIM2", own);
        arguments.insert(arguments.begin() + 1, {"--port", "SIM2"});
        std::vector<std::string_view> views(arguments.begin(), arguments.end());
        std::ostringstream o;
        std::ostringstream e;
        VirtualClock clock;
        const int code =
            cli::runCommandLine(views, platform::portsOf<SimulatedPort>(), clock, o, e);
        out = o.str();
        err = e.str();
        return code;
    }

    std::filesystem::path folder;
    const std::int64_t windowStart = VirtualTime::micros; // the fixture's device is made now
};

TEST_F(CliBesideWindow, LogWritesTheWindowsCsvBytes) {
    const std::string windowCsv = (folder / "window.csv").string();
    const std::string cliCsv = (folder / "cli.csv").string();
    constexpr std::int64_t runFor = 20'000'000;

    // The window: connected, its logging (every 10 s) started once the logged read-outs show
    // values, as ondrix-cli starts its own.
    window->values->choosePath = [&](const gui::SaveQuestion&) {
        return std::optional<std::string>(windowCsv);
    };
    window->values->logIntervalChoice->value(1); // 10 s
    connect();
    passUntil([this] { return identified(); });
    passUntil([this] { return columnsHoldValues(); });
    press(window->values->logButton);
    const std::int64_t start = VirtualTime::micros;
    passUntil([&] { return VirtualTime::micros - start >= runFor; });
    press(window->values->logButton);

    std::string out;
    std::string err;
    ASSERT_EQ(runCli({"log", "--csv", cliCsv, "--interval", "10", "--for", "20"}, out, err), 0)
        << err;
    const std::string windowText = fileText(windowCsv);
    ASSERT_NE(std::count(windowText.begin(), windowText.end(), '\n'), 1) << windowText;
    EXPECT_EQ(fileText(cliCsv), windowText);
}

TEST_F(CliBesideWindow, SaveSetWritesTheParameterSetWindowsFile) {
    const std::string windowPar = (folder / "window.par").string();
    const std::string cliPar = (folder / "cli.par").string();
    connect();
    passUntil([this] {
        return identified() && window->deviceTabHoldsValues() &&
               window->registerCache[polling::SoftwareVersionEntry].holdsValue();
    });
    window->openParameterSetWindow();
    window->poll();
    gui::ParameterSetWindow& sets = *window->parameterSetWindow;
    sets.askSavePath = [&](const gui::SaveQuestion&) {
        return std::optional<std::string>(windowPar);
    };
    sets.save();
    ASSERT_NE(sets.progress.find("Saved 39 parameters"), std::string::npos) << sets.progress;

    std::string out;
    std::string err;
    ASSERT_EQ(runCli({"save-set", "--file", cliPar}, out, err), 0) << err;
    EXPECT_EQ(withoutDate(fileText(cliPar)), withoutDate(fileText(windowPar)));
    EXPECT_NE(fileText(cliPar).find("\ndate;"), std::string::npos);
}

} // namespace
