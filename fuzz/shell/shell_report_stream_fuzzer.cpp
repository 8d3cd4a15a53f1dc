// Arbitrary queue entries into the report loop: each entry is a flags byte (bit 7: 2-byte
// units, bit 0: count + 256), a count byte and then count × size bytes, cut short at the end.
#include "FuzzHandler.h"

#include "stream/Logging.h"
#include "stream/RecorderFrontEnd.h"
#include "stream/ReportLoop.h"

#include <qr7platform/clock.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

class DataQueue : public ReportSource {
public:
    DataQueue(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool TakeReport(int* unitCount, int* unitSize, unsigned char* bytes) override
    {
        if (size_ - pos_ < 2) return false;
        const uint8_t flags = data_[pos_];
        int count = data_[pos_ + 1] + ((flags & 1) ? 256 : 0);
        if (count > 256) count = 256;
        const int size = (flags & 0x80) ? 2 : 1;
        pos_ += 2;
        const size_t left = size_ - pos_;
        if (size_t(count) * size > left) count = int(left / size);
        std::memcpy(bytes, data_ + pos_, size_t(count) * size);
        pos_ += size_t(count) * size;
        *unitCount = count;
        *unitSize = size;
        return true;
    }
    bool empty() const { return size_ - pos_ < 2; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

class NoBoard : public BoardValuesSink {
public:
    void SetBoardValues(int, int, int, int, int) override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qr7::VirtualClock clock;
    DataQueue queue(data, size);
    TouchingHandler handler;
    NoBoard board;
    NullRecorderFrontEnd frontEnd;
    Logging recorder(clock);
    ReportLoop loop(queue, board, handler, recorder, frontEnd);
    while (!queue.empty()) loop.RunReportLoop();
    const FrameAssembler& a = loop.assembler();
    if (a.wordsReceived() < 0 || a.wordsReceived() > FrameAssembler::kMaxFrameWords) __builtin_trap();
    if (a.valueCount() < 0 || a.valueCount() > 255) __builtin_trap();
    return 0;
}
