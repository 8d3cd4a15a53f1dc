// The report loop of the main window: at every report timer tick it takes up to 100 reports
// from the link (or from the recording being played back), records them while recording is
// on, reassembles and dispatches frames, and after every completed frame hands the panel's
// board values to the link. Also the three "Logging" menu commands.
#pragma once
#include <cstdio>
#include <functional>
#include <string>

#include "stream/FrameAssembler.h"
#include "stream/Logging.h"
#include "stream/ReportLink.h"

class RecorderFrontEnd;
class ReportHandler;

class ReportLoop {
public:
    static constexpr int kMaxStepsPerRun = 100;
    static constexpr int kReportBufferBytes = 256;
    static constexpr const char* kRecordingPath = "../Log/QR7_64.LOG";

    ReportLoop(ReportSource& source, BoardValuesSink& board, ReportHandler& handler,
               Logging& recorder, RecorderFrontEnd& frontEnd);

    // One run, called by the report timer tick.
    void RunReportLoop();

    // Menu commands "Record", "Play" and "Stop" of the "Logging" submenu; the command line's
    // --record FILE and --play FILE name another file than the menu's.
    void OnRecord(const std::string& path = kRecordingPath);
    void OnPlay(const std::string& path = kRecordingPath);
    // Plays an open recording (a stream in memory, say) as OnPlay plays the file; takes the
    // stream and closes it when playback ends.
    void OnPlayFrom(std::FILE* recording);
    void OnStop();

    // Called at the link's connection-change marker (the board came or went; a recording
    // played back carries the markers it saw).
    void SetConnectionChangeHook(std::function<void()> hook) { connectionChange_ = std::move(hook); }

    // Clears the frame assembly state (done once when the main window is built).
    void ClearFrameState() { assembler_.Clear(); }
    const FrameAssembler& assembler() const { return assembler_; }

private:
    enum class Step { Next, StopRun };
    Step RunStep();

    ReportSource& source_;
    BoardValuesSink& board_;
    ReportHandler& handler_;
    Logging& recorder_;
    RecorderFrontEnd& frontEnd_;
    FrameAssembler assembler_;
    std::function<void()> connectionChange_;
    unsigned char entry_[ReportSource::kMaxEntryBytes];
    unsigned char reportBuffer_[kReportBufferBytes];
    unsigned char playbackBuffer_[Logging::kPlaybackBufferBytes];
};
