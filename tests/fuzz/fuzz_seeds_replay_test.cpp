// Replays a fuzz target's seeds, and a fixed batch of pseudo-random mutations of them, through
// its entry point: every build checks what the fuzzing campaign started from.
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "FuzzSeeds.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

TEST(FuzzSeeds, SeedsAndTheirMutationsRunCleanly)
{
    const auto seeds = qr7test::readSeeds(QR7_SEED_DIR);
    ASSERT_FALSE(seeds.empty());
    for (const auto& s : seeds) EXPECT_EQ(LLVMFuzzerTestOneInput(s.data(), s.size()), 0);

    // Arbitrary bytes, and bytes of the texts' own alphabets (digits, separators, line ends).
    const char alphabet[] = ",=:-.\n #0123456789eupsimx";
    std::mt19937 rng(777);
    for (int round = 0; round < 300; ++round) {
        const std::vector<uint8_t> input = qr7test::mutateSeed(seeds, alphabet, 3, rng);
        EXPECT_EQ(LLVMFuzzerTestOneInput(input.data(), input.size()), 0);
    }
}

} // namespace
