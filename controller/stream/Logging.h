// The recorder: writes the raw report stream to a file and reads it back for playback.
//
// File format, no header, a sequence of records, all integers signed 32-bit little-endian:
//   time stamp (ms since the recording started), unit count (0..256), unit size (1 or 2),
//   then unit count × unit size bytes of data.
// A recording stops at the record that takes the file past kSizeLimit bytes; playback stops
// before such a record.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

namespace qr7 {
class Clock;
}

class Logging {
public:
    static constexpr int32_t kSizeLimit = 1000000;
    static constexpr int kHeaderBytes = 12;
    static constexpr int kMaxUnitCount = 256;
    // The caller's playback buffer; a record's data must fit in it.
    static constexpr int kPlaybackBufferBytes = 256;
    static constexpr int32_t kDayMs = 86400000;

    explicit Logging(qr7::Clock& clock);
    virtual ~Logging();
    Logging(const Logging&) = delete;
    Logging& operator=(const Logging&) = delete;

    bool playing() const { return playing_; }
    void setPlaying(bool on) { playing_ = on; }
    bool recording() const { return recording_; }
    void setRecording(bool on) { recording_ = on; }
    bool IsOpen() const { return file_ != nullptr; }

    // Replaces the file at `path` with an empty recording; creates its folder when missing.
    bool StartRecording(const std::string& path);
    // Appends one record stamped with the elapsed time. Closes the file when a write comes up
    // short or the file has passed kSizeLimit; with the file closed, recording goes off.
    void WriteRecord(int unitCount, int unitSize, const unsigned char* bytes);
    // Opens `path` and reads its first record into `buffer` as the pending record.
    bool StartPlayback(const std::string& path, unsigned char (&buffer)[kPlaybackBufferBytes]);
    // The same with an open stream, which the recorder takes and closes (null: nothing opened).
    bool StartPlayback(std::FILE* file, unsigned char (&buffer)[kPlaybackBufferBytes]);
    // Reads the next record into the pending fields and `buffer`. A bad count, a record that
    // does not fit the buffer, a short read or passing kSizeLimit closes the file and fails.
    bool ReadRecord(unsigned char (&buffer)[kPlaybackBufferBytes]);
    void StopRecorder();

    int32_t PendingTimeStamp() const { return pendingTimeStamp_; }
    int32_t PendingUnitCount() const { return pendingUnitCount_; }
    int32_t PendingUnitSize() const { return pendingUnitSize_; }
    // Bytes of the pending record's data in the playback buffer (0 when it carries none).
    int PendingDataBytes() const;
    int32_t RunningTotal() const { return runningTotal_; }

    // Milliseconds since the recording or playback started, from the monotonic clock: runs on
    // across midnight and is not moved by wall-clock changes.
    int32_t ElapsedTime() const;
    // Milliseconds since local midnight.
    int32_t Now() const;
    // now − start of two times of day, plus a day when negative.
    static int32_t Elapsed(int32_t now, int32_t start);

private:
    void Close();

    qr7::Clock& clock_;
    bool playing_ = false;
    bool recording_ = false;
    int32_t pendingTimeStamp_ = 0;
    int32_t pendingUnitCount_ = 0;
    int32_t pendingUnitSize_ = 0;
    int32_t runningTotal_ = 0;
    uint32_t startTick_ = 0;
    std::FILE* file_ = nullptr;
};
