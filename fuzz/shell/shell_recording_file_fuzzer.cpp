// Arbitrary recording files played back through the report loop on virtual time.
#include "FuzzHandler.h"

#include "shell/Logging.h"
#include "shell/RecorderFrontEnd.h"
#include "shell/ReportLoop.h"

#include <qr7platform/clock.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

class EmptyQueue : public ReportSource {
public:
    bool TakeReport(int*, int*, unsigned char*) override { return false; }
};

class NoBoard : public BoardValuesSink {
public:
    void SetBoardValues(int, int, int, int, int) override {}
};

std::string& ScratchFolder()
{
    static std::string path;
    return path;
}

void RemoveScratchFolder()
{
    std::error_code ec;
    std::filesystem::remove_all(ScratchFolder(), ec);
}

// Playback reads "../Log/QR7_64.LOG": work in "<private temp dir>/run", removed at exit.
void EnterScratchFolder()
{
    if (!ScratchFolder().empty()) return;
    std::string pattern = (std::filesystem::temp_directory_path() / "qr7fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    ScratchFolder() = pattern;
    std::atexit(RemoveScratchFolder);
    std::filesystem::create_directories(pattern + "/run");
    std::filesystem::create_directories(pattern + "/Log");
    std::filesystem::current_path(pattern + "/run");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    EnterScratchFolder();
    std::FILE* f = std::fopen(ReportLoop::kRecordingPath, "wb");
    if (f == nullptr) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);

    qr7::VirtualClock clock;
    EmptyQueue queue;
    TouchingHandler handler;
    NoBoard board;
    NullRecorderFrontEnd frontEnd;
    Logging recorder(clock);
    ReportLoop loop(queue, board, handler, recorder, frontEnd);
    loop.OnPlay();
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
