// Cost of one report cycle of the main panel's processing side: an edge profile pair with one
// touch (decision and frame step) and a pair probe answer with two touches.
#include <benchmark/benchmark.h>

#include <array>

#include "processing/CalibrationShared.h"
#include "processing/DualPageCore.h"

namespace {

// Gives 64 samples at 100 with a peak of 120 and shoulders of 110 at each position: Profile(20,
// -1) sets 19 to 21. A position must be negative or within 1 to 62, since both neighbours are
// written unchecked.
std::array<float, 64> Profile(int a, int b)
{
    std::array<float, 64> v;
    v.fill(100.0f);
    for (int p : {a, b}) {
        if (p < 0) continue;
        v[p] = 120.0f;
        v[p - 1] = 110.0f;
        v[p + 1] = 110.0f;
    }
    return v;
}

// Feeds only flat profiles, so the core has seen both axes and two full 64-line sweeps without a
// touch before a benchmark hands it peaks.
void WarmUp(DualPageCore& core)
{
    core.SetPanelReady(true);
    const auto flat = Profile(-1, -1);
    for (int i = 0; i < 10; ++i) {
        core.HandleReport1(2, 64, flat.data());
        core.HandleReport2(2, 64, flat.data());
        core.Tick();
    }
    for (int sweep = 0; sweep < 2; ++sweep)
        for (int line = 0; line < 64; ++line) core.HandleReport3(1, line, 64, flat.data());
}

void BM_OneTouchProfilePair(benchmark::State& state)
{
    CalibrationShared shared;
    DualPageCore core(shared);
    WarmUp(core);
    const auto x = Profile(20, -1);
    const auto y = Profile(40, -1);
    for (auto _ : state) {
        core.HandleReport1(2, 64, x.data());
        core.HandleReport2(2, 64, y.data());
    }
    benchmark::DoNotOptimize(core.FrameCounter());
}
BENCHMARK(BM_OneTouchProfilePair);

void BM_TwoTouchProbeAnswer(benchmark::State& state)
{
    CalibrationShared shared;
    DualPageCore core(shared);
    WarmUp(core);
    const auto x = Profile(10, 50);
    // Peaks four apart keep their shoulders separate: 19 to 21 and 23 to 25.
    const auto y = Profile(20, 24);
    core.HandleReport1(2, 64, x.data());
    core.HandleReport2(2, 64, y.data());
    int command = 0, p1 = 0, p2 = 0, p3 = 0, sequence = 0;
    // Fetched after the two-peak pair and only once, so each iteration replays an answer carrying
    // the same p1 to p3.
    core.GetCommand(&command, &p1, &p2, &p3, &sequence);
    const float v[6] = {100, 80, 100, 100, 100, 100};
    for (auto _ : state) core.HandleReport7(1, p1, p2, p3, 0, 6, v);
    benchmark::DoNotOptimize(core.FrameCounter());
}
BENCHMARK(BM_TwoTouchProbeAnswer);

}  // namespace
