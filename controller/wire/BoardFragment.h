// The board's input report fragment: how the board cuts a frame (an edge profile, a grid line,
// the answer to a scan command) into input reports. The one definition for both sides: the
// simulator's encoder writes it, the controller's frame assembler (and qr7-sim's printout)
// reads it.
//
// One fragment, the input report without its report-ID byte (64 bytes with the board's 65-byte
// reports); every field unsigned:
//   0 type (1..9; 0 never starts a frame)   1 selector (the board's pre-scale setting)
//   2..5 parameters 1..4                   6 sequence (+1 per fragment, modulo 256)
//   7 more (0: the frame's last fragment)  8 offset of the first word in the frame, in words
//   9 word count                           10.. the words, 16-bit big-endian
// A frame's word 0 is the divisor of its other words; a frame has at most 256 words.
#pragma once
#include <cstddef>
#include <cstdint>

namespace qr7wire {

constexpr std::size_t kFragmentBytes = 64;
constexpr std::size_t kFragmentType = 0, kFragmentSelector = 1, kFragmentParameters = 2,
                      kFragmentSequence = 6, kFragmentMore = 7, kFragmentOffset = 8,
                      kFragmentWordCount = 9, kFragmentWords = 10;
constexpr std::size_t kFragmentHeaderBytes = kFragmentWords;
constexpr int kFragmentParameterCount = 4;
// Words one fragment of kFragmentBytes carries.
constexpr int kWordsPerFragment = int((kFragmentBytes - kFragmentHeaderBytes) / 2);
constexpr int kMaxFrameWords = 256;

static_assert(kFragmentParameters + kFragmentParameterCount == kFragmentSequence,
              "the four parameters lie between the selector and the sequence");
static_assert(kFragmentWordCount + 1 == kFragmentHeaderBytes, "the words follow the word count");
static_assert(kWordsPerFragment == 27, "a 64-byte fragment carries 27 words");
static_assert(kMaxFrameWords <= 256, "a word offset is one byte");

// The header fields of one fragment.
struct FragmentHeader {
    uint8_t type = 0;
    uint8_t selector = 0;
    uint8_t parameter[kFragmentParameterCount] = {0, 0, 0, 0};
    uint8_t sequence = 0;
    uint8_t more = 0;
    uint8_t offset = 0;
    uint8_t wordCount = 0;
};

inline void encodeFragmentHeader(const FragmentHeader& h, uint8_t* out)
{
    out[kFragmentType] = h.type;
    out[kFragmentSelector] = h.selector;
    for (int i = 0; i < kFragmentParameterCount; ++i) out[kFragmentParameters + i] = h.parameter[i];
    out[kFragmentSequence] = h.sequence;
    out[kFragmentMore] = h.more;
    out[kFragmentOffset] = h.offset;
    out[kFragmentWordCount] = h.wordCount;
}

// `in` holds at least kFragmentHeaderBytes bytes.
inline FragmentHeader decodeFragmentHeader(const uint8_t* in)
{
    FragmentHeader h;
    h.type = in[kFragmentType];
    h.selector = in[kFragmentSelector];
    for (int i = 0; i < kFragmentParameterCount; ++i) h.parameter[i] = in[kFragmentParameters + i];
    h.sequence = in[kFragmentSequence];
    h.more = in[kFragmentMore];
    h.offset = in[kFragmentOffset];
    h.wordCount = in[kFragmentWordCount];
    return h;
}

// Bytes a fragment with `wordCount` words needs: a shorter report does not hold them.
constexpr std::size_t fragmentLength(int wordCount) { return kFragmentHeaderBytes + 2 * std::size_t(wordCount); }

// A word of the frame, high byte first.
inline void putWordBe(uint8_t* p, uint16_t word)
{
    p[0] = uint8_t(word >> 8);
    p[1] = uint8_t(word & 0xFF);
}

inline uint16_t getWordBe(const uint8_t* p) { return uint16_t(unsigned(p[0]) << 8 | p[1]); }

} // namespace qr7wire
