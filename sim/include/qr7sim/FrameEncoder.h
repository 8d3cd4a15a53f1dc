// Cuts one frame into the board's 64-byte input report fragments (wire/BoardFragment.h: a
// 10-byte header and at most 27 big-endian 16-bit words). Word 0 of a frame is the scale
// divisor; words 1..n are the values times the divisor, rounded and saturated to 0..65535.
#pragma once
#include <cstddef>
#include <cstdint>

#include "wire/BoardFragment.h"

namespace qr7sim {

using qr7wire::kFragmentBytes;
using qr7wire::kFragmentHeaderBytes;
using qr7wire::kWordsPerFragment;
constexpr int kMaxFrameValues = qr7wire::kMaxFrameWords - 1; // the divisor is word 0

struct FrameHeader {
    uint8_t type = 0;
    uint8_t selector = 0;
    uint8_t param[4] = {0, 0, 0, 0};
};

class FragmentSink {
public:
    virtual ~FragmentSink() = default;
    virtual void fragment(const uint8_t (&bytes)[kFragmentBytes]) = 0;
};

class FrameEncoder {
public:
    // Encodes values[0..n-1] (n clamped to 0..255) and hands each fragment to the sink.
    // Returns the number of fragments.
    int encode(const FrameHeader& header, const float* values, int n, int divisor, FragmentSink& sink);

    static uint16_t quantise(float value, int divisor);

    // Sequence number the next fragment gets; counts modulo 256.
    uint8_t nextSequence() const { return sequence_; }
    void setNextSequence(uint8_t s) { sequence_ = s; }

private:
    uint8_t sequence_ = 0;
};

} // namespace qr7sim
