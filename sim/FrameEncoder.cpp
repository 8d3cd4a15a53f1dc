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
        qr7wire::FragmentHeader h;
        h.type = header.type;
        h.selector = header.selector;
        for (int i = 0; i < qr7wire::kFragmentParameterCount; ++i) h.parameter[i] = header.param[i];
        h.sequence = sequence_;
        h.more = offset + count < words ? 1 : 0;
        h.offset = static_cast<uint8_t>(offset);
        h.wordCount = static_cast<uint8_t>(count);
        qr7wire::encodeFragmentHeader(h, bytes);
        for (int i = 0; i < count; ++i) {
            const int w = offset + i;
            const uint16_t word = w == 0 ? static_cast<uint16_t>(divisor) : quantise(values[w - 1], divisor);
            qr7wire::putWordBe(bytes + qr7wire::kFragmentWords + 2 * i, word);
        }
        sequence_ = static_cast<uint8_t>(sequence_ + 1);
        sink.fragment(bytes);
        offset += count;
        ++fragments;
    }
    return fragments;
}

} // namespace qr7sim
