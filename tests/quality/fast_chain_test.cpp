// The chain's faster floor and top: RemoveFloor and InvertFromTop take the two smallest or two
// largest samples in one pass instead of sorting the line. Bit for bit the sort's result on
// lines of every length, with ties, signed zeros, negative values and values that are not
// numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "processing/LinearData.h"

namespace {

// What the lines did before: a stable ascending sort of a copy, then the two end values.
void SortAscending(float* v, int n)
{
    bool swapped = true;
    while (swapped) {
        swapped = false;
        for (int i = 0; i + 1 < n; ++i) {
            if (v[i + 1] < v[i]) {
                const float t = v[i];
                v[i] = v[i + 1];
                v[i + 1] = t;
                swapped = true;
            }
        }
    }
}

void ReferenceFloorAndTop(const LinearData& in, float* floored, float* inverted)
{
    const int n = in.count;
    float sorted[LinearData::kCapacity];
    for (int i = 0; i < n; ++i) sorted[i] = in.values[i];
    float floor = 0.0f, top = 0.0f;
    if (n >= 2) {
        SortAscending(sorted, n);
        const float low = sorted[0] + sorted[1];
        floor = low * 0.5f;
        const float high = sorted[n - 1] + sorted[n - 2];
        top = high * 0.5f;
    }
    for (int i = 0; i < n; ++i) {
        floored[i] = in.values[i] - floor;
        inverted[i] = top - in.values[i];
    }
}

TEST(FastChainTest, FloorAndTopAsTheSortGaveThem)
{
    std::mt19937 rng(20261214);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Few distinct values make ties common; signed zeros tell which of two equal values is used.
    const float pool[] = {0.0f, -0.0f, 0.5f, 0.5f, -0.25f, 1e-7f, -1e-7f, 0.49999997f, 3.0f, -3.0f};
    for (int round = 0; round < 20000; ++round) {
        LinearData in;
        in.count = static_cast<int32_t>(rng() % (LinearData::kCapacity + 1));
        const int kind = round % 4;
        for (int i = 0; i < in.count; ++i) {
            if (kind == 0)
                in.values[i] = pool[rng() % (sizeof pool / sizeof pool[0])];
            else if (kind == 1)
                in.values[i] = std::uniform_real_distribution<float>(-0.05f, 0.05f)(rng);
            else if (kind == 2)
                in.values[i] = static_cast<float>(static_cast<int>(rng() % 5) - 2) * 0.01f;
            else
                in.values[i] = (rng() % 16 == 0) ? nan : pool[rng() % (sizeof pool / sizeof pool[0])];
        }
        float floored[LinearData::kCapacity], inverted[LinearData::kCapacity];
        ReferenceFloorAndTop(in, floored, inverted);
        LinearData a, b;
        a.RemoveFloor(in);
        b.InvertFromTop(in);
        ASSERT_EQ(a.count, in.count);
        ASSERT_EQ(b.count, in.count);
        ASSERT_EQ(std::memcmp(a.values, floored, sizeof(float) * static_cast<std::size_t>(in.count)), 0)
            << "round " << round;
        ASSERT_EQ(std::memcmp(b.values, inverted, sizeof(float) * static_cast<std::size_t>(in.count)), 0)
            << "round " << round;
    }
}

} // namespace
