// The names of the temporary file a whole-file replacement (file.h) writes before it renames it
// over the target: "<target>.XXXXXX", six letters or digits at random, drawn anew until one is
// free. The same on every platform, so what a save cut short leaves behind looks alike.
#pragma once
#include <random>
#include <string>

namespace qr7 {
namespace common {

class TemporaryNames {
public:
    // Names tried before the replacement gives up.
    static constexpr int kAttempts = 100;

    std::string next(const std::string& target)
    {
        static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        std::string name = target + ".";
        for (int i = 0; i < 6; ++i) name += kLetters[letter_(pick_)];
        return name;
    }

private:
    std::mt19937 pick_{std::random_device{}()};
    std::uniform_int_distribution<int> letter_{0, 61};
};

} // namespace common
} // namespace qr7
