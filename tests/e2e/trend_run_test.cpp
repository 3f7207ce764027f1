// The trend window through the real program: two read-outs double-clicked become two strips
// with curves, Save picture writes a PNG, and Open csv log shows a file the run logged before.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "session.hpp"

using namespace quarn::e2e;
using namespace quarn::e2e::layout;
namespace fs = std::filesystem;

namespace {

class TrendRun : public Session {
protected:
    // Double-click at window coordinates of `on`.
    static void doubleClick(const Window& on, Point at) {
        on.click(at);
        runTool({"xdotool", "click", "--repeat", "2", "--delay", "80", "1"});
    }
    // Answers the native dialog `title` with `path`; false when it does not come or go.
    static bool answerDialog(const std::string& title, const std::string& path) {
        std::optional<Dialog> dialog;
        if (!waitFor([&] { return (dialog = findDialog(title)).has_value(); }, 15)) {
            return false;
        }
        return answerNativeDialog(*dialog, title, path);
    }
    // Pixels of a curve colour in a band of the trend window's plot.
    static int curvePixels(const Image& plot, int top, int bottom, bool (*colour)(std::uint32_t)) {
        int count = 0;
        for (int y = top; y < bottom; ++y) {
            for (int x = 80; x < plot.width() - 10; ++x) {
                count += colour(plot.at(x, y)) ? 1 : 0;
            }
        }
        return count;
    }
};

bool isBlue(std::uint32_t rgb) { // the first strip's curve
    return (rgb >> 16 & 0xFF) < 60 && (rgb >> 8 & 0xFF) < 60 && (rgb & 0xFF) > 180;
}
bool isDarkRed(std::uint32_t rgb) { // the second strip's curve and title
    return (rgb >> 16 & 0xFF) > 90 && (rgb >> 8 & 0xFF) < 50 && (rgb & 0xFF) < 50;
}

TEST_F(TrendRun, TwoReadoutsBecomeTwoStripsThePictureIsSavedAndALogOpens) {
    start({"--periods", "10", "--value-noise", "8"});
    connect();
    ASSERT_TRUE(waitFor([&] { return readoutsFilled(false); }, 30));

    // A short CSV log first, to open later.
    const std::string logPath = startLogging();
    ASSERT_FALSE(logPath.empty());
    std::this_thread::sleep_for(std::chrono::seconds(14));
    stopLogging();
    ASSERT_GE(csvLines(logPath), 4);

    // Values accumulate for a while, then AC Power and DC Voltage are double-clicked.
    std::this_thread::sleep_for(std::chrono::seconds(20));
    doubleClick(window, valuesReadout(AcPower).field());
    Window trend;
    ASSERT_TRUE(trend.find("Ondrix trend", 10)) << "no trend window";
    // No window manager: the new window lies over the main window; move it aside.
    runTool({"xdotool", "windowmove", std::to_string(trend.id()), "700", "0"});
    ASSERT_TRUE(trend.find("Ondrix trend", 10));
    doubleClick(window, valuesReadout(DcVoltage).field());
    std::this_thread::sleep_for(std::chrono::seconds(3));
    runTool({"xdotool", "mousemove", "1500", "1100"}); // no cursor line over the curves
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const Image plot = trend.grab({5, 40, 890, 575});
    saveImage(plot, folder + "/trend-two-strips");
    // The strips share the plot's height above the time axis: the first in the upper half.
    const int half = (575 - 36) / 2;
    EXPECT_GT(curvePixels(plot, 18, half, isBlue), 40) << "no curve in the first strip";
    EXPECT_EQ(curvePixels(plot, half, 575, isBlue), 0) << "the first curve below its strip";
    EXPECT_GT(curvePixels(plot, half + 18, 575 - 36, isDarkRed), 40)
        << "no curve in the second strip";

    // Save picture: a PNG of the plot.
    const std::string picture = folder + "/trend.png";
    trend.click({347, 20});
    ASSERT_TRUE(answerDialog("Save trend picture", picture));
    ASSERT_TRUE(waitFor([&] { return fs::exists(picture) && fs::file_size(picture) > 1000; }, 10));
    std::ifstream png(picture, std::ios::binary);
    char signature[8] = {};
    png.read(signature, 8);
    EXPECT_EQ(std::string(signature + 1, 3), "PNG");

    // Open csv log: the file logged above; the window's title names it and its strips show.
    trend.click({540, 20});
    ASSERT_TRUE(answerDialog("Open csv log", logPath));
    const std::string name = fs::path(logPath).filename().string();
    Window opened;
    EXPECT_TRUE(opened.find("Ondrix trend - " + name, 10)) << "the log is not shown";
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const Image logPlot = trend.grab({5, 40, 890, 575});
    saveImage(logPlot, folder + "/trend-log");
    // Six strips (the log's value columns); the first one's curve below its title.
    EXPECT_GT(curvePixels(logPlot, 18, (575 - 36) / 6, isBlue), 3) << "no curve of the log";

    // The trend window closes on its own; the main window goes on.
    trend.close();
    EXPECT_TRUE(waitFor(
        [&] {
            Window gone;
            return !gone.find("Ondrix trend - " + name, 0.1);
        },
        10));
    disconnect();
    closeWindow();
}

} // namespace
