// Replays the settings-file fuzz target's seeds, and a fixed batch of pseudo-random mutations of
// them, through its entry point, so every build (the sanitizer build too) checks them.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "FuzzSeeds.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

std::vector<std::vector<uint8_t>> Seeds() { return qr7test::readSeeds(QR7_SEED_DIR); }

TEST(SettingsFuzzSeeds, SeedsAndTheirMutationsLoadAndSaveCleanly)
{
    const auto seeds = Seeds();
    ASSERT_FALSE(seeds.empty());
    for (const auto& s : seeds) EXPECT_EQ(LLVMFuzzerTestOneInput(s.data(), s.size()), 0);

    // Mutations that matter for a text file: bytes from the file's own alphabet, line breaks,
    // digits and signs, besides arbitrary bytes.
    const char alphabet[] = "=\n\r[]#;\" \t-+.0123456789eE";
    std::mt19937 rng(4242);
    for (int round = 0; round < 200; ++round) {
        const std::vector<uint8_t> input = qr7test::mutateSeed(seeds, alphabet, 4, rng);
        EXPECT_EQ(LLVMFuzzerTestOneInput(input.data(), input.size()), 0);
    }
}

} // namespace
