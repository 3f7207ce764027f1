// Cost of one polling pass: the real main window with every panel, connected to the simulated
// battery inverter in-process, on the virtual clock. Heap allocations per pass are counted with
// a replaced operator new.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "allocation_counter.hpp"
#include "gui/shell/ondrix.hpp"
#include "simulator/device.hpp"
#include "simulator/registry.hpp"
#include "simulator/simulated_uart.hpp"
#include "support/virtual_time.hpp"

namespace {

using quarn::test::VirtualTime;
using Port = quarn::simulator::SimulatedUart<VirtualTime>;
using Program = quarn::gui::Ondrix<Port, VirtualTime>;

constexpr std::int64_t passMicros = 100;

// One connected program for all benchmarks: identified, every cache entry and every editor of
// the device tab read.
struct Connected {
    quarn::simulator::Device device{{}, VirtualTime::micros};
    quarn::simulator::Attachment attachment{"SIM1", device};
    std::unique_ptr<Program> window = std::make_unique<Program>("SIM1");

    Connected() {
        // Settling passes do not wait at all (a wait would cost wall time, not virtual time).
        window->longestWait = 0;
        window->connection->connect();
        for (int i = 0; i < 200'000 && !settled(); ++i) {
            pass();
        }
        // The clock is virtual, so the wait cannot run to the next due moment: every idle pass
        // waits the fixed 0.1 ms of earlier versions (the figures stay comparable with theirs).
        window->longestWait = 100;
        if (!settled()) {
            std::fprintf(stderr, "pass_bench: the program did not settle\n");
            std::exit(1);
        }
    }
    bool settled() const {
        for (const auto& e : window->registerCache.entries) {
            if (!e.holdsValue()) {
                return false;
            }
        }
        return window->deviceTabHoldsValues() &&
               window->session.scheduler.phase == quarn::polling::Phase::ClientTurns &&
               window->session.scheduler.requestInFlight.isEmpty() &&
               window->pendingRequest.isEmpty();
    }
    void pass() {
        window->pass();
        VirtualTime::advance(passMicros);
    }
};

Connected& connected() {
    static Connected program;
    return program;
}

void reportAllocations(benchmark::State& state, std::uint64_t before) {
    const double passes = static_cast<double>(state.iterations());
    state.counters["allocs_per_pass"] =
        static_cast<double>(quarn::bench::allocations.load() - before) / passes;
}

// A pass in which nothing is due: the clock stands still, so no request is put forward and
// nothing moves on the line. Includes the pass's 0.1 ms event wait.
void IdlePass(benchmark::State& state) {
    Connected& program = connected();
    const std::uint64_t before = quarn::bench::allocations.load();
    for (auto _ : state) {
        program.window->pass();
    }
    reportAllocations(state, before);
}

// The same pass without its event wait: the program's own work per pass.
void IdlePassWork(benchmark::State& state) {
    Connected& program = connected();
    const std::uint64_t before = quarn::bench::allocations.load();
    for (auto _ : state) {
        benchmark::DoNotOptimize(program.window->poll());
    }
    reportAllocations(state, before);
}

// Passes with the clock running at 100 µs per pass: the live values are polled at the 3 s
// refresh interval, so some passes move bytes and handle answers.
void PollingPass(benchmark::State& state) {
    Connected& program = connected();
    const std::uint64_t before = quarn::bench::allocations.load();
    for (auto _ : state) {
        program.pass();
    }
    reportAllocations(state, before);
}

} // namespace

// Runs of a fixed number of passes, so that every run covers the same stretch of the virtual
// clock: --passes=N (default 30000, 3 s at 100 µs per pass: one refresh interval of the live
// values) for PollingPass and IdlePassWork, N / 10 for IdlePass, whose event wait makes each
// pass cost wall time. The other arguments go to Google Benchmark.
int main(int argc, char** argv) {
    long passes = 30'000;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--passes=", 9) == 0) {
            passes = std::atol(argv[i] + 9);
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    if (passes < 10) {
        std::fprintf(stderr, "pass_bench: --passes=N needs N >= 10\n");
        return 2;
    }
    benchmark::RegisterBenchmark("IdlePass", IdlePass)
        ->Unit(benchmark::kMicrosecond)
        ->Iterations(passes / 10);
    benchmark::RegisterBenchmark("IdlePassWork", IdlePassWork)
        ->Unit(benchmark::kNanosecond)
        ->Iterations(passes);
    benchmark::RegisterBenchmark("PollingPass", PollingPass)
        ->Unit(benchmark::kMicrosecond)
        ->Iterations(passes);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 2;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
