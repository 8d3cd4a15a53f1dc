// Arbitrary queue entries into the report loop: each entry is a flags byte (bit 7: 2-byte
// units, bit 0: count + 256), a count byte and then count × size bytes, cut short at the end.
// Besides what the loop guarantees for every entry (FuzzHandler.h): a run takes at most 100
// entries, the loop takes every entry, and the frame assembly counters stay in range.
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
    DataQueue(const uint8_t* data, size_t size, EntryCheck& check) : data_(data), size_(size), check_(check) {}
    bool TakeReport(int* unitCount, int* unitSize, unsigned char* bytes) override
    {
        ++takenThisRun;
        if (size_ - pos_ < 2) return false;
        const uint8_t flags = data_[pos_];
        int count = data_[pos_ + 1] + ((flags & 1) ? 256 : 0);
        if (count > 256) count = 256;
        const int size = (flags & 0x80) ? 2 : 1;
        pos_ += 2;
        const size_t left = size_ - pos_;
        if (size_t(count) * size > left) count = int(left / size);
        std::memcpy(bytes, data_ + pos_, size_t(count) * size);
        check_.begin(data_ + pos_, count * size);
        pos_ += size_t(count) * size;
        *unitCount = count;
        *unitSize = size;
        ++entries;
        return true;
    }
    bool empty() const { return size_ - pos_ < 2; }

    int takenThisRun = 0;
    int entries = 0;

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
    EntryCheck& check_;
};

} // namespace

void qr7fuzz::checkReportStream(const uint8_t* data, std::size_t size, Verdict& verdict)
{
    qr7::VirtualClock clock;
    TouchingHandler handler;
    CountingBoard board;
    EntryCheck check(handler, board, verdict);
    DataQueue queue(data, size, check);
    NullRecorderFrontEnd frontEnd;
    Logging recorder(clock);
    ReportLoop loop(queue, board, handler, recorder, frontEnd);
    int runs = 0;
    while (!queue.empty() && runs < 100000) {
        queue.takenThisRun = 0;
        loop.RunReportLoop();
        ++runs;
        verdict.require(queue.takenThisRun <= ReportLoop::kMaxStepsPerRun, "a run takes at most 100 entries");
    }
    check.finish();
    verdict.require(queue.empty(), "the loop takes every entry");
    const FrameAssembler& a = loop.assembler();
    verdict.require(a.wordsReceived() >= 0 && a.wordsReceived() <= FrameAssembler::kMaxFrameWords,
                    "words received stay in 0..256");
    verdict.require(a.valueCount() >= 0 && a.valueCount() <= 255, "the value count stays in 0..255");
    // The seeds hold frames: an input that completes none has checked only the refusals.
    if (handler.commands > 0) verdict.accept();
}
