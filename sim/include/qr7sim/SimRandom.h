// A small seeded generator with the same sequence on every platform and standard library
// (std::normal_distribution is not specified bit for bit, so recordings would differ).
#pragma once
#include <cmath>
#include <cstdint>

namespace qr7sim {

class SimRandom {
public:
    explicit SimRandom(uint64_t seed = 1) { reseed(seed); }
    void reseed(uint64_t seed)
    {
        state_ = seed;
        haveSpare_ = false;
    }
    // splitmix64
    uint64_t next()
    {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [0, 1).
    double uniform() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }
    // Standard normal (Box-Muller, both halves used).
    double gaussian()
    {
        if (haveSpare_) {
            haveSpare_ = false;
            return spare_;
        }
        double u1 = uniform();
        double u2 = uniform();
        if (u1 < 1e-300) u1 = 1e-300;
        const double r = std::sqrt(-2.0 * std::log(u1));
        const double a = 6.283185307179586 * u2;
        spare_ = r * std::sin(a);
        haveSpare_ = true;
        return r * std::cos(a);
    }
    bool chance(double p) { return p > 0.0 && uniform() < p; }

private:
    uint64_t state_ = 1;
    double spare_ = 0.0;
    bool haveSpare_ = false;
};

} // namespace qr7sim
