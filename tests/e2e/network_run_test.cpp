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

    ASSERT_NO_FATAL_FAILURE(expectPolledAgainAfterDrops(*simulator, 3, "ondrix"));
    EXPECT_TRUE(waitFor([&] { return readoutsFilled(true); }, 30)) << "values after the drops";
    disconnect();
    closeWindow();
}
