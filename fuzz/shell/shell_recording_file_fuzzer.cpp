// Arbitrary recording files played back through the report loop on virtual time. The bytes are
// read from memory through the same stream calls as a file on disk (the file itself is not the
// point, and a disk file per input would cost far more than the playback).
//
// What playback guarantees, against the records read here from the bytes by the file format
// alone (12-byte header: time stamp, unit count, unit size, little-endian; a count above 256, a
// data length below 0 or above 256, a short record or passing 1,000,000 bytes ends the file):
// every record is played once, in order, never before its time stamp, and none after the first
// that ends the file; each played record is an entry of the report loop (FuzzHandler.h); the
// link's queue is never read and nothing is recorded while playing; playback ends with the file
// closed and "Stop" selected.
#include "FuzzHandler.h"

#include "stream/Logging.h"
#include "stream/RecorderFrontEnd.h"
#include "stream/ReportLoop.h"

#include <qr7platform/clock.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct Record {
    int32_t timeStamp;
    const uint8_t* data;
    int length;
};

int32_t int32At(const uint8_t* at)
{
    uint32_t w = 0;
    std::memcpy(&w, at, sizeof w); // the suite's hosts are little-endian, as the file is
    return static_cast<int32_t>(w);
}

// The records playback must play, read by the format alone.
std::vector<Record> recordsOf(const uint8_t* data, std::size_t size)
{
    std::vector<Record> records;
    std::size_t at = 0;
    int64_t total = 0;
    while (size - at >= 12) {
        const int32_t stamp = int32At(data + at);
        const int32_t count = int32At(data + at + 4);
        const int32_t unit = int32At(data + at + 8);
        if (count > 256) break;
        const int64_t length = count > 0 ? int64_t(count) * unit : 0;
        if (length < 0 || length > 256) break;
        if (int64_t(size - at - 12) < length) break;
        total += 12 + length;
        if (total > 1000000) break;
        records.push_back({stamp, data + at + 12, int(length)});
        at += 12 + std::size_t(length);
    }
    return records;
}

class WatchedQueue : public ReportSource {
public:
    explicit WatchedQueue(const Logging& recorder) : recorder_(recorder) {}
    bool TakeReport(int*, int*, unsigned char*) override
    {
        if (recorder_.playing()) readWhilePlaying = true;
        return false;
    }
    bool readWhilePlaying = false;

private:
    const Logging& recorder_;
};

// Sees each record the loop plays (ShowPlay comes after the record was found due, before the
// next one is read) and the menu items it selects.
class PlayWatch : public RecorderFrontEnd {
public:
    PlayWatch(const Logging& recorder, const std::vector<Record>& records, EntryCheck& check,
              qr7fuzz::Verdict& verdict)
        : recorder_(recorder), records_(records), check_(check), verdict_(verdict) {}

    void SelectLoggingItem(LoggingItem item) override { last = item; }
    void ShowPlay() override
    {
        const std::size_t k = played++;
        verdict_.require(k < records_.size(), "no record is played after the one that ends the file");
        if (k >= records_.size()) return;
        const Record& r = records_[k];
        verdict_.require(recorder_.PendingTimeStamp() == r.timeStamp && recorder_.PendingDataBytes() == r.length,
                         "the records are played in the file's order");
        verdict_.require(recorder_.ElapsedTime() >= r.timeStamp, "a record is played at or after its time stamp");
        check_.begin(r.data, r.length);
    }
    void ShowRecord() override { recorded = true; }

    std::size_t played = 0;
    bool recorded = false;
    LoggingItem last = LoggingItem::Stop;

private:
    const Logging& recorder_;
    const std::vector<Record>& records_;
    EntryCheck& check_;
    qr7fuzz::Verdict& verdict_;
};

} // namespace

void qr7fuzz::checkRecordingFile(const uint8_t* data, std::size_t size, Verdict& verdict)
{
#ifdef _WIN32
    // No streams in memory there: the seed replay of the cross-build goes through a scratch file.
    std::FILE* f = std::tmpfile();
    verdict.require(f != nullptr, "a scratch file opens");
    if (f == nullptr) return;
    if (size > 0) std::fwrite(data, 1, size, f);
    std::rewind(f);
#else
    // An empty stream cannot be opened in memory; an empty file ends playback at once.
    static const uint8_t kNothing = 0;
    std::FILE* f = fmemopen(const_cast<uint8_t*>(size > 0 ? data : &kNothing), size > 0 ? size : 1, "rb");
    verdict.require(f != nullptr, "the bytes open as a stream");
    if (f == nullptr) return;
    if (size == 0) std::fgetc(f);
#endif

    const std::vector<Record> records = recordsOf(data, size);
    qr7::VirtualClock clock;
    TouchingHandler handler;
    CountingBoard board;
    EntryCheck check(handler, board, verdict);
    Logging recorder(clock);
    WatchedQueue queue(recorder);
    PlayWatch watch(recorder, records, check, verdict);
    ReportLoop loop(queue, board, handler, recorder, watch);
    loop.OnPlayFrom(f);
    // Jump the clock to each pending record; a time stamp of a day or more is not waited for:
    // the run stops before it.
    std::size_t due = records.size();
    for (std::size_t k = 0; k < records.size(); ++k) {
        if (records[k].timeStamp >= Logging::kDayMs) {
            due = k;
            break;
        }
    }
    bool cut = false;
    for (int run = 0; run < 100000 && recorder.playing(); ++run) {
        const int32_t stamp = recorder.PendingTimeStamp();
        const int32_t now = recorder.ElapsedTime();
        if (recorder.IsOpen() && stamp > now) {
            if (stamp >= Logging::kDayMs) {
                cut = true;
                break;
            }
            clock.advance(uint32_t(stamp - now));
        }
        loop.RunReportLoop();
    }
    check.finish();
    verdict.require(watch.played == due, "every record is played once");
    verdict.require(cut == (due < records.size()), "only a record stamped a day or more later is left waiting");
    verdict.require(!queue.readWhilePlaying, "playback never reads the link's queue");
    verdict.require(!watch.recorded && !recorder.recording(), "playback records nothing");
    if (!cut) {
        verdict.require(!recorder.playing() && !recorder.IsOpen(), "playback ends with the file closed");
        verdict.require(watch.last == LoggingItem::Stop, "playback ends with \"Stop\" selected");
    }
    loop.OnStop();
    if (watch.played > 0) verdict.accept();
}
