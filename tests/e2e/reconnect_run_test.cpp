// The program left connected while the simulator's port is unplugged and plugged in again ten
// times at the same name: every time the program opens the port again, identifies the unit and
// polls on, without a click. The time from each return of the port to the first request the
// device hears comes from the simulator's own log; the median is printed.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "protocol/register_map.hpp"
#include "session.hpp"

using namespace quarn::e2e;
using namespace quarn::e2e::layout;

namespace {

class ReconnectRun : public Session {};

// The moment (log seconds) of the n-th note `note`, or a negative number.
// The moment (log seconds) of the n-th note (from 0) in the simulator's log, -1 before it.
double noteAt(const std::vector<LogLine>& log, const std::string& note, int n) {
    const std::vector<double> moments = noteMoments(log, note);
    return static_cast<std::size_t>(n) < moments.size() ? moments[static_cast<std::size_t>(n)] : -1;
}

} // namespace

TEST_F(ReconnectRun, TenUnplugReplugCyclesRecoverWithoutAClick) {
    ASSERT_NO_FATAL_FAILURE(start({"--type", "battery"}, false, true));
    const State state = deviceState();
    connect();
    expectIdentified(state, 10);
    ASSERT_TRUE(waitFor([&] { return readoutsFilled(true); }, 20));

    constexpr int cycles = 10;
    std::vector<double> recoveries;
    for (int cycle = 0; cycle < cycles; ++cycle) {
        SCOPED_TRACE("cycle " + std::to_string(cycle + 1));
        simulator->pullCable();
        ASSERT_TRUE(
            waitFor([&] { return noteAt(simulator->log(), "cable pulled", cycle) >= 0; }, 5));
        // Out for a while, as a technician's unplug takes: the program tries in vain meanwhile.
        waitFor([] { return false; }, 1.5);
        simulator->plugIn();
        ASSERT_TRUE(simulator->ready(5));
        double back = -1;
        ASSERT_TRUE(waitFor(
            [&] {
                const std::vector<LogLine> log = simulator->log();
                back = noteAt(log, "cable plugged in", cycle);
                // Identification (three texts and the version) and then the clients' requests.
                return back >= 0 && requestsHeardAfter(log, back).size() >= 6;
            },
            10))
            << "no requests after the port came back";
        const std::vector<LogLine> after = requestsHeardAfter(simulator->log(), back);
        recoveries.push_back(after.front().seconds - back);
        // The first request is text 1's read: the unit is identified before anything else.
        ASSERT_GE(after.front().bytes.size(), 4U);
        EXPECT_EQ(after.front().bytes[1], 0x03);
        EXPECT_EQ(quarn::protocol::registerIndex(static_cast<std::uint16_t>(
                      after.front().bytes[2] << 8 | after.front().bytes[3])),
                  0);
    }
    EXPECT_TRUE(window.waitShows(statusBox, statusLook("CONNECTED"), 5))
        << window.explain(statusBox, statusLook("CONNECTED"), folder, "status");
    EXPECT_TRUE(waitFor([&] { return readoutsFilled(true); }, 20)) << "values after the last";

    std::vector<double> sorted = recoveries;
    std::sort(sorted.begin(), sorted.end());
    const double median = (sorted[cycles / 2 - 1] + sorted[cycles / 2]) / 2;
    std::printf("reconnect: from the port's return to the first request, median of %d cycles: "
                "%.3f s (shortest %.3f s, longest %.3f s)\n",
                cycles, median, sorted.front(), sorted.back());
    for (const double r : recoveries) {
        EXPECT_LE(r, 1.5) << "the port is tried once a second";
    }
    disconnect();
    closeWindow();
}
