/*
 * Packs a row of float samples into fixed-size fragments for a sink. Word 0 of each frame is the
 * divisor and the samples follow as value times divisor, so a receiver can scale them back. Every
 * fragment repeats the header, takes the next sequence number and states its word offset and
 * count.
 */
#include "qr7sim/FrameEncoder.h"

#include <cmath>

namespace qr7sim {

uint16_t FrameEncoder::quantise(float value, int divisor)
{
    // With divisor 1000, 0.5 becomes 500 and 70.0 saturates at 65535; NaN fails the comparison
    // below and gives 0.
    const double scaled = static_cast<double>(value) * static_cast<double>(divisor);
    // Saturate: a value past either end must not wrap into a small or huge word.
    if (!(scaled > 0.0)) return 0;
    if (scaled >= 65535.0) return 65535;
    return static_cast<uint16_t>(std::lround(scaled));
}

int FrameEncoder::encode(const FrameHeader& header, const float* values, int n, int divisor,
                         FragmentSink& sink)
{
    // Bad input still yields one fragment, holding just the divisor word.
    if (n < 0 || values == nullptr) n = 0;
    if (n > kMaxFrameValues) n = kMaxFrameValues;
    if (divisor < 1) divisor = 1;
    if (divisor > 65535) divisor = 65535;
    const int words = n + 1;
    int offset = 0;
    int fragments = 0;
    while (offset < words) {
        const int count = words - offset < kWordsPerFragment ? words - offset : kWordsPerFragment;
        uint8_t bytes[kFragmentBytes] = {};
        bytes[0] = header.type;
        bytes[1] = header.selector;
        bytes[2] = header.param[0];
        bytes[3] = header.param[1];
        bytes[4] = header.param[2];
        bytes[5] = header.param[3];
        bytes[6] = sequence_;
        bytes[7] = offset + count < words ? 1 : 0;
        bytes[8] = static_cast<uint8_t>(offset);
        bytes[9] = static_cast<uint8_t>(count);
        for (int i = 0; i < count; ++i) {
            const int w = offset + i;
            const uint16_t word = w == 0 ? static_cast<uint16_t>(divisor) : quantise(values[w - 1], divisor);
            bytes[kFragmentHeaderBytes + 2 * i] = static_cast<uint8_t>(word >> 8);
            bytes[kFragmentHeaderBytes + 2 * i + 1] = static_cast<uint8_t>(word & 0xFF);
        }
        sequence_ = static_cast<uint8_t>(sequence_ + 1);
        // The array ends with this pass, so a sink must copy what it keeps.
        sink.fragment(bytes);
        offset += count;
        ++fragments;
    }
    return fragments;
}

} // namespace qr7sim
