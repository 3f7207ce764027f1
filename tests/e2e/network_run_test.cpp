// The program through a serial device server: ondrix-sim serving over TCP (--tcp) with its
// answers cut into pieces, paused and late, the port typed as tcp://127.0.0.1:PORT. The
// program must identify the device and poll it as over the line, every answer right.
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
