// The seed inputs of a fuzz target, for the replay that runs them through the target's check.
#pragma once
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace qr7test {

struct FuzzSeed {
    std::string name;
    std::vector<uint8_t> bytes;
};

// Every file of the folder, in the order of their names.
inline std::vector<FuzzSeed> readSeeds(const std::string& dir)
{
    std::vector<FuzzSeed> seeds;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        std::ifstream in(e.path(), std::ios::binary);
        seeds.push_back({e.path().filename().string(),
                         std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())});
    }
    std::sort(seeds.begin(), seeds.end(), [](const FuzzSeed& a, const FuzzSeed& b) { return a.name < b.name; });
    return seeds;
}

// A seed with 1..6 random edits (replace, erase or insert one byte, or cut the input short).
// One byte in `arbitraryOneIn` is arbitrary, the others come from `alphabet`, the bytes that
// matter to the parser.
inline std::vector<uint8_t> mutateSeed(const std::vector<FuzzSeed>& seeds, const std::string& alphabet,
                                       unsigned arbitraryOneIn, std::mt19937& rng)
{
    std::vector<uint8_t> input = seeds[rng() % seeds.size()].bytes;
    const int edits = 1 + int(rng() % 6);
    for (int e = 0; e < edits; ++e) {
        const uint8_t byte = (alphabet.empty() || rng() % arbitraryOneIn == 0)
                                 ? uint8_t(rng())
                                 : uint8_t(alphabet[rng() % alphabet.size()]);
        switch (rng() % 7) {
        case 0:
        case 1:
            if (!input.empty()) input[rng() % input.size()] = byte;
            break;
        case 2:
        case 3:
            if (!input.empty()) input.erase(input.begin() + long(rng() % input.size()));
            break;
        case 4:
            if (!input.empty()) input.resize(rng() % input.size());
            break;
        default:
            input.insert(input.begin() + long(input.empty() ? 0 : rng() % input.size()), byte);
            break;
        }
    }
    return input;
}

} // namespace qr7test
