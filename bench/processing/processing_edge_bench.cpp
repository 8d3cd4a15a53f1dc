// The edge stage's cost per profile: one Feed of a 40-line profile with a touch on it (baseline
// difference, floor removal with its sort, the finders and the refinement), and the 13-sample
// window pass.
#include <benchmark/benchmark.h>

#include <cmath>

#include "processing/CalibrationShared.h"
#include "processing/ProcEdge.h"

namespace {

void Profile(float* v, int n, float touchLine)
{
    for (int i = 0; i < n; ++i) {
        const float d = static_cast<float>(i) - touchLine;
        v[i] = 0.5f + 0.0001f * static_cast<float>(i % 7) + 0.02f * std::exp(-0.5f * d * d);
    }
}

// A stage with the default threshold and gain whose baseline has learned an untouched line.
void WarmUp(ProcEdge& edge)
{
    edge.SetThreshold(10.0f);
    edge.SetGain(6553.6f);
    float flat[40];
    Profile(flat, 40, -100.0f);
    for (int i = 0; i < ProcEdge::kWarmUpTicks; ++i) {
        edge.Feed(40, flat, 1.0f);
        edge.Tick();
    }
}

void BM_EdgeFeed40(benchmark::State& state)
{
    CalibrationShared shared;
    ProcEdge edge(shared);
    WarmUp(edge);
    float touch[40];
    Profile(touch, 40, 17.3f);
    for (auto _ : state) {
        edge.Feed(40, touch, 1.0f);
        edge.Tick();  // about one profile per 10 ms tick in the program
        benchmark::DoNotOptimize(edge.FirstPeak().position);
    }
}
BENCHMARK(BM_EdgeFeed40);

void BM_EdgeWindowPass(benchmark::State& state)
{
    CalibrationShared shared;
    ProcEdge edge(shared);
    WarmUp(edge);
    float touch[40];
    Profile(touch, 40, 17.3f);
    for (auto _ : state) {
        edge.WindowPass(11, touch + 11);
        benchmark::DoNotOptimize(edge.WindowFirstPeak().position);
    }
}
BENCHMARK(BM_EdgeWindowPass);

} // namespace
