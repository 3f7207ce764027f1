// The program through a serial device server: ondrix-sim serving over TCP (--tcp) with its
// answers cut into pieces, paused and late, the port typed as tcp://127.0.0.1:PORT. The
// program must identify the device and poll it as over the line, every answer right.
#include <cstdio>
#include <vector>

#include "session.hpp"

using namespace quarn::e2e;
using namespace quarn::e2e::layout;

namespace {

class NetworkRun : public Session {};

} // namespace

TEST_F(NetworkRun, ThroughADeviceServerThatCutsAndDelaysAnswers) {
    start({"--type", "battery", "--tcp", freeTcpPort(), "--tcp-cuts", "3", "--tcp-pause", "30000",
           "--tcp-jitter", "150000"});
    const State state = deviceState();
    connect();
    expectIdentified(state, 20);
    // The values tab fills from answers that came in pieces.
    EXPECT_TRUE(waitFor([&] { return readoutsFilled(true); }, 30));
    expectSteadyValues(state);
    // Every request the device heard was answered and none failed at the program's end.
    EXPECT_TRUE(waitFor([&] { return simulator->requestsFor(0x03) >= 30; }, 30));
    disconnect();
    closeWindow();
}

// The device server drops the connection after every 80 answers and takes the next connection at
// once. With "reconnect by itself" on, the program notices the drop, connects again, identifies
// the unit (the three texts, then the version) and polls on without a click. From each drop to
// the first request of a client after the identification, on the simulator's own clock.
TEST_F(NetworkRun, ADroppedConnectionIsPolledAgainWithoutAClick) {
    ASSERT_NO_FATAL_FAILURE(
        start({"--type", "battery", "--tcp", freeTcpPort(), "--tcp-drop", "80"}, false, true));
    const State state = deviceState();
    connect();
    expectIdentified(state, 20);

    constexpr std::size_t drops = 3;
    const std::vector<int> identificationThenVersion = {0, 1, 3, 2};
    ASSERT_TRUE(waitFor(
        [&] {
            const std::vector<LogLine> log = simulator->log();
            const std::vector<double> dropped = noteMoments(log, "connection dropped");
            return dropped.size() >= drops && requestsHeardAfter(log, dropped[drops - 1]).size() >
                                                  identificationThenVersion.size();
        },
        90))
        << "the program did not poll again after " << drops << " drops";
    const std::vector<LogLine> log = simulator->log();
    const std::vector<double> dropped = noteMoments(log, "connection dropped");
    for (std::size_t d = 0; d < drops; ++d) {
        SCOPED_TRACE("drop " + std::to_string(d + 1));
        const std::vector<LogLine> after = requestsHeardAfter(log, dropped[d]);
        ASSERT_GT(after.size(), identificationThenVersion.size());
        for (std::size_t i = 0; i < identificationThenVersion.size(); ++i) {
            EXPECT_EQ(readIndexOf(after[i]), identificationThenVersion[i]) << "request " << i;
        }
        const double polling = after[identificationThenVersion.size()].seconds - dropped[d];
        std::printf("network reconnect %zu: from the drop (the server accepting again) to the "
                    "first client request: %.3f s\n",
                    d + 1, polling);
        EXPECT_LE(polling, 5.0) << "polling back within 5 s of the server accepting again";
    }
    EXPECT_TRUE(waitFor([&] { return readoutsFilled(true); }, 30)) << "values after the drops";
    disconnect();
    closeWindow();
}
