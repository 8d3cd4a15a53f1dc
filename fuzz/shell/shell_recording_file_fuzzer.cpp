// Arbitrary recording files played back through the report loop on virtual time. The bytes are
// read from memory through the same stream calls as a file on disk (the file itself is not the
// point, and a disk file per input would cost far more than the playback).
#include "FuzzHandler.h"

#include "stream/Logging.h"
#include "stream/RecorderFrontEnd.h"
#include "stream/ReportLoop.h"

#include <qr7platform/clock.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

class EmptyQueue : public ReportSource {
public:
    bool TakeReport(int*, int*, unsigned char*) override { return false; }
};

class NoBoard : public BoardValuesSink {
public:
    void SetBoardValues(int, int, int, int, int) override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
#ifdef _WIN32
    // No streams in memory there: the seed replay of the cross-build goes through a scratch file.
    std::FILE* f = std::tmpfile();
    if (f == nullptr) std::abort();
    if (size > 0) std::fwrite(data, 1, size, f);
    std::rewind(f);
#else
    // An empty stream cannot be opened in memory; an empty file ends playback at once.
    static const uint8_t kNothing = 0;
    std::FILE* f = fmemopen(const_cast<uint8_t*>(size > 0 ? data : &kNothing), size > 0 ? size : 1, "rb");
    if (f == nullptr) std::abort();
    if (size == 0) std::fgetc(f);
#endif

    qr7::VirtualClock clock;
    EmptyQueue queue;
    TouchingHandler handler;
    NoBoard board;
    NullRecorderFrontEnd frontEnd;
    Logging recorder(clock);
    ReportLoop loop(queue, board, handler, recorder, frontEnd);
    loop.OnPlayFrom(f);
    // Jump the clock to each pending record; a time stamp past one day never comes due.
    for (int run = 0; run < 100000 && recorder.playing(); ++run) {
        const int32_t due = recorder.PendingTimeStamp();
        const int32_t now = recorder.ElapsedTime();
        if (recorder.IsOpen() && due > now) {
            if (due >= Logging::kDayMs) break;
            clock.advance(uint32_t(due - now));
        }
        loop.RunReportLoop();
    }
    loop.OnStop();
    return 0;
}
