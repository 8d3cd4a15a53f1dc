#include "stream/FrameAssembler.h"

#include "processing/ReportHandler.h"

#include <cstring>

void FrameAssembler::Clear()
{
    frameType_ = 0;
    frameSelector_ = 0;
    std::memset(frameParameters_, 0, sizeof(frameParameters_));
    frameSequence_ = 0;
    wordsReceived_ = 0;
    valueCount_ = 0;
    std::memset(frameWords_, 0, sizeof(frameWords_));
    std::memset(values_, 0, sizeof(values_));
}

bool FrameAssembler::Feed(const unsigned char* report, int length, ReportHandler& handler)
{
    if (length < kHeaderBytes) {
        frameType_ = 0;
        return false;
    }
    const qr7wire::FragmentHeader h = qr7wire::decodeFragmentHeader(report);
    const unsigned char* words = report + qr7wire::kFragmentWords;

    // Words promised beyond the end of the entry are never read.
    if (qr7wire::fragmentLength(h.wordCount) > static_cast<std::size_t>(length)) {
        frameType_ = 0;
        return false;
    }

    if (h.type != 0 && h.offset == 0) {
        // A start fragment drops any frame in progress.
        frameType_ = h.type;
        frameSelector_ = h.selector;
        for (int i = 0; i < qr7wire::kFragmentParameterCount; ++i) frameParameters_[i] = h.parameter[i];
        frameSequence_ = h.sequence;
        wordsReceived_ = 0;
        valueCount_ = 0;
        std::memcpy(frameWords_, words, 2 * static_cast<size_t>(h.wordCount));
        wordsReceived_ = h.wordCount;
    } else {
        frameSequence_ = static_cast<uint8_t>(frameSequence_ + 1);
        if (h.type != frameType_ || h.selector != frameSelector_ || h.sequence != frameSequence_ ||
            h.offset != wordsReceived_) {
            frameType_ = 0;
            return false;
        }
        if (wordsReceived_ + h.wordCount > kMaxFrameWords) {
            frameType_ = 0;
        } else {
            std::memcpy(frameWords_ + wordsReceived_, words, 2 * static_cast<size_t>(h.wordCount));
            wordsReceived_ += h.wordCount;
        }
    }

    if (frameType_ == 0 || h.more != 0) return false;
    Complete(handler);
    return true;
}

static inline unsigned WordAt(const uint16_t* words, int i)
{
    return qr7wire::getWordBe(reinterpret_cast<const uint8_t*>(words + i));
}

void FrameAssembler::Complete(ReportHandler& handler)
{
    if (wordsReceived_ > 1) {
        const unsigned divisor = WordAt(frameWords_, 0);
        float scale = 1.0f;
        if (divisor != 0) scale = 1.0f / static_cast<float>(divisor);
        for (int i = 1; i < wordsReceived_; ++i) {
            const float word = static_cast<float>(WordAt(frameWords_, i));
            const float value = word * scale;
            values_[i - 1] = value;
        }
        valueCount_ = wordsReceived_ - 1;
    }
    Dispatch(handler);
    frameType_ = 0;
}

void FrameAssembler::Dispatch(ReportHandler& handler)
{
    const int s = frameSelector_;
    const int p1 = frameParameters_[0];
    const int p2 = frameParameters_[1];
    const int p3 = frameParameters_[2];
    const int p4 = frameParameters_[3];
    const int n = valueCount_;
    const float* v = values_;
    switch (frameType_) {
    case 1: handler.HandleReport1(s, n, v); break;
    case 2: handler.HandleReport2(s, n, v); break;
    case 3: handler.HandleReport3(s, p1, n, v); break;
    case 4: handler.HandleReport4(s, p1, n, v); break;
    case 5: handler.HandleReport5(s, p1, p2, p3, p4, n, v); break;
    case 6: handler.HandleReport6(s, p1, p2, p3, p4, n, v); break;
    case 7: handler.HandleReport7(s, p1, p2, p3, p4, n, v); break;
    case 8: handler.HandleReport8(s, p1, p2, p3, p4, n, v); break;
    case 9: handler.HandleReport9(s, p1, p2, p3, p4, n, v); break;
    default: break; // assembled, but no handler
    }
}
