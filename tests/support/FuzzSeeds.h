// The seed inputs of a fuzz target, for tests that replay them through its entry point.
#pragma once
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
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

} // namespace qr7test
