// Reassembles board report fragments into frames, scales the frame's words and dispatches the
// frame to the handler of its type.
//
// Fragment (wire/BoardFragment.h): type, selector, parameters 1..4, sequence, more, offset (in
// words), word count, then word count big-endian 16-bit words. A frame starts with type != 0
// and offset 0 and is continued by fragments of the same type and selector, consecutive
// sequence numbers (modulo 256) and offsets equal to the words received so far; "more" = 0 ends
// it. Word 0 is the divisor of the other words.
#pragma once
#include <cstdint>

#include "wire/BoardFragment.h"

class ReportHandler;

class FrameAssembler {
public:
    static constexpr int kHeaderBytes = static_cast<int>(qr7wire::kFragmentHeaderBytes);
    static constexpr int kMaxFrameWords = qr7wire::kMaxFrameWords;

    FrameAssembler() { Clear(); }

    // Back to no frame in progress, no words, no values.
    void Clear();

    // Takes one fragment of `length` bytes. Returns true when it completed a frame, whether or
    // not the frame's type has a handler; the caller then sends the board values. A fragment
    // too short for its header or its words abandons the frame in progress.
    bool Feed(const unsigned char* report, int length, ReportHandler& handler);

    int frameType() const { return frameType_; }
    int frameSelector() const { return frameSelector_; }
    int frameParameter(int i) const { return frameParameters_[i]; }
    uint8_t frameSequence() const { return frameSequence_; }
    int wordsReceived() const { return wordsReceived_; }
    int valueCount() const { return valueCount_; }
    const float* values() const { return values_; }

private:
    void Complete(ReportHandler& handler);
    void Dispatch(ReportHandler& handler);

    int32_t frameType_;
    int32_t frameSelector_;
    int32_t frameParameters_[qr7wire::kFragmentParameterCount];
    uint8_t frameSequence_;
    int32_t wordsReceived_;
    int32_t valueCount_;
    uint16_t frameWords_[kMaxFrameWords]; // byte pairs as received (big-endian)
    float values_[kMaxFrameWords];
};
