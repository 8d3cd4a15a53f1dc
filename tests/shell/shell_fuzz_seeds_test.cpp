// Replays a fuzz target's seed inputs, and a fixed batch of pseudo-random mutations of them,
// through its entry point, so the sanitizer build of the test suite checks them every time.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include "FuzzSeeds.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

std::vector<std::vector<uint8_t>> Seeds() { return qr7test::readSeeds(QR7_SEED_DIR); }

TEST(shell_FuzzSeeds, SeedsAndTheirMutationsRunCleanly)
{
    const auto seeds = Seeds();
    ASSERT_FALSE(seeds.empty());
    for (const auto& s : seeds) EXPECT_EQ(LLVMFuzzerTestOneInput(s.data(), s.size()), 0);

    std::mt19937 rng(12345);
    for (int round = 0; round < 300; ++round) {
        std::vector<uint8_t> input = seeds[rng() % seeds.size()];
        const int edits = 1 + int(rng() % 8);
        for (int e = 0; e < edits; ++e) {
            switch (rng() % 3) {
            case 0:
                if (!input.empty()) input[rng() % input.size()] = uint8_t(rng());
                break;
            case 1:
                if (!input.empty()) input.resize(rng() % input.size());
                break;
            default:
                input.push_back(uint8_t(rng()));
                break;
            }
        }
        EXPECT_EQ(LLVMFuzzerTestOneInput(input.data(), input.size()), 0);
    }
}

} // namespace
