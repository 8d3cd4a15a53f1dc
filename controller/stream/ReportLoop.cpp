#include "stream/ReportLoop.h"

#include "processing/ReportHandler.h"
#include "stream/RecorderFrontEnd.h"

#include <cstring>

ReportLoop::ReportLoop(ReportSource& source, BoardValuesSink& board, ReportHandler& handler,
                       Logging& recorder, RecorderFrontEnd& frontEnd)
    : source_(source), board_(board), handler_(handler), recorder_(recorder), frontEnd_(frontEnd)
{
    std::memset(entry_, 0, sizeof(entry_));
    std::memset(reportBuffer_, 0, sizeof(reportBuffer_));
    std::memset(playbackBuffer_, 0, sizeof(playbackBuffer_));
}

void ReportLoop::RunReportLoop()
{
    for (int step = 0; step < kMaxStepsPerRun; ++step) {
        if (RunStep() == Step::StopRun) return;
    }
}

ReportLoop::Step ReportLoop::RunStep()
{
    int unitCount = 0;
    int unitSize = 1;
    const unsigned char* bytes = entry_;

    if (!recorder_.playing()) {
        if (!source_.TakeReport(&unitCount, &unitSize, entry_)) return Step::StopRun;
        // The queue never holds more than 256 units of 1 or 2 bytes; anything else is not
        // an entry we can record or read.
        if (unitCount < 0 || unitCount > Logging::kMaxUnitCount || unitSize < 1 || unitSize > 2) {
            return Step::Next;
        }
    } else if (!recorder_.IsOpen()) {
        recorder_.setPlaying(false);
        frontEnd_.SelectLoggingItem(LoggingItem::Stop);
        return Step::Next;
    } else {
        frontEnd_.SelectLoggingItem(LoggingItem::Play);
        if (recorder_.ElapsedTime() < recorder_.PendingTimeStamp()) return Step::StopRun;
        // Copied out first: reading the next record overwrites the playback buffer.
        const int dataBytes = recorder_.PendingDataBytes();
        unitSize = recorder_.PendingUnitSize() == 2 ? 2 : 1;
        unitCount = dataBytes / unitSize;
        std::memcpy(entry_, playbackBuffer_, static_cast<size_t>(dataBytes));
        frontEnd_.ShowPlay();
        recorder_.ReadRecord(playbackBuffer_);
    }

    if (recorder_.recording()) {
        frontEnd_.SelectLoggingItem(LoggingItem::Record);
        recorder_.WriteRecord(unitCount, unitSize, bytes);
        frontEnd_.ShowRecord();
    }

    const int length = unitCount * unitSize;
    if (length == 0) {
        // The link's connection-change marker.
        if (connectionChange_) connectionChange_();
        return Step::Next;
    }
    if (length > kReportBufferBytes) return Step::Next;
    std::memcpy(reportBuffer_, bytes, static_cast<size_t>(length));

    if (assembler_.Feed(reportBuffer_, length, handler_)) {
        int command = 0, p1 = 0, p2 = 0, p3 = 0, sequence = 0;
        handler_.GetCommand(&command, &p1, &p2, &p3, &sequence);
        board_.SetBoardValues(command, p1, p2, p3, sequence);
    }
    return Step::Next;
}

void ReportLoop::OnRecord(const std::string& path)
{
    frontEnd_.SelectLoggingItem(LoggingItem::Record);
    recorder_.setPlaying(false);
    recorder_.setRecording(true);
    recorder_.StartRecording(path);
}

void ReportLoop::OnPlay(const std::string& path)
{
    frontEnd_.SelectLoggingItem(LoggingItem::Play);
    recorder_.setRecording(false);
    recorder_.setPlaying(true);
    recorder_.StartPlayback(path, playbackBuffer_);
}

void ReportLoop::OnPlayFrom(std::FILE* recording)
{
    frontEnd_.SelectLoggingItem(LoggingItem::Play);
    recorder_.setRecording(false);
    recorder_.setPlaying(true);
    recorder_.StartPlayback(recording, playbackBuffer_);
}

void ReportLoop::OnStop()
{
    frontEnd_.SelectLoggingItem(LoggingItem::Stop);
    recorder_.setRecording(false);
    recorder_.setPlaying(false);
    recorder_.StopRecorder();
}
