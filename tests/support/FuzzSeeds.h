// The seed inputs of a fuzz target, for tests that replay them through its entry point.
#pragma once
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace qr7test {

inline std::vector<std::vector<uint8_t>> readSeeds(const std::string& dir)
{
    std::vector<std::vector<uint8_t>> seeds;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        std::ifstream in(e.path(), std::ios::binary);
        seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return seeds;
}

// A seed with 1..6 random edits (replace, erase or insert one byte). One byte in
// `arbitraryOneIn` is arbitrary, the others come from `alphabet`, the bytes that matter to the
// parser.
inline std::vector<uint8_t> mutateSeed(const std::vector<std::vector<uint8_t>>& seeds, const std::string& alphabet,
                                       unsigned arbitraryOneIn, std::mt19937& rng)
{
    std::vector<uint8_t> input = seeds[rng() % seeds.size()];
    const int edits = 1 + int(rng() % 6);
    for (int e = 0; e < edits; ++e) {
        const uint8_t byte = (rng() % arbitraryOneIn == 0) ? uint8_t(rng()) : uint8_t(alphabet[rng() % alphabet.size()]);
        switch (rng() % 3) {
        case 0:
            if (!input.empty()) input[rng() % input.size()] = byte;
            break;
        case 1:
            if (!input.empty()) input.erase(input.begin() + long(rng() % input.size()));
            break;
        default:
            input.insert(input.begin() + long(input.empty() ? 0 : rng() % input.size()), byte);
            break;
        }
    }
    return input;
}

} // namespace qr7test
