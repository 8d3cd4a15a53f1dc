#include "stream/Logging.h"

#include <qr7platform/clock.h>
#include <qr7platform/file.h>
#include <qr7platform/log.h>

#include <cstring>
#include <filesystem>

namespace {

void PutInt32(unsigned char* out, int32_t value)
{
    const uint32_t u = static_cast<uint32_t>(value);
    out[0] = static_cast<unsigned char>(u);
    out[1] = static_cast<unsigned char>(u >> 8);
    out[2] = static_cast<unsigned char>(u >> 16);
    out[3] = static_cast<unsigned char>(u >> 24);
}

int32_t GetInt32(const unsigned char* in)
{
    const uint32_t u = static_cast<uint32_t>(in[0]) | (static_cast<uint32_t>(in[1]) << 8) |
                       (static_cast<uint32_t>(in[2]) << 16) | (static_cast<uint32_t>(in[3]) << 24);
    return static_cast<int32_t>(u);
}

std::FILE* OpenUnbuffered(const std::string& path, const char* mode)
{
    std::FILE* f = qr7::openFile(path, mode);
    if (f != nullptr) std::setvbuf(f, nullptr, _IONBF, 0);
    return f;
}

} // namespace

Logging::Logging(qr7::Clock& clock) : clock_(clock) {}

Logging::~Logging()
{
    Close();
}

void Logging::Close()
{
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
}

int32_t Logging::Now() const
{
    return static_cast<int32_t>(clock_.msSinceMidnight());
}

int32_t Logging::Elapsed(int32_t now, int32_t start)
{
    int32_t elapsed = now - start;
    if (elapsed < 0) elapsed += kDayMs;
    return elapsed;
}

int32_t Logging::ElapsedTime() const
{
    // From the monotonic tick: a daylight-saving change or a step of the wall clock neither
    // stretches a recording's intervals nor puts a wait into its playback.
    const uint32_t elapsed = clock_.tickMs() - startTick_;
    return elapsed > uint32_t(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(elapsed);
}

bool Logging::StartRecording(const std::string& path)
{
    Close();
    runningTotal_ = 0;
    startTick_ = clock_.tickMs();
    // The user asked for a recording: make its folder rather than fail on a fresh install.
    const std::filesystem::path folder = qr7::filePath(path).parent_path();
    if (!folder.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
    }
    file_ = OpenUnbuffered(path, "wb");
    if (file_ == nullptr) {
        qr7::logError("can't create file '" + qr7::fullPath(path) + "'");
        return false;
    }
    return true;
}

void Logging::WriteRecord(int unitCount, int unitSize, const unsigned char* bytes)
{
    if (file_ == nullptr) {
        recording_ = false;
        return;
    }
    // The size field only knows 1 and 2; the data written must match what the field says.
    const int size = unitSize == 2 ? 2 : 1;
    const int dataBytes = unitCount > 0 ? unitCount * size : 0;

    unsigned char header[kHeaderBytes];
    PutInt32(header, ElapsedTime());
    PutInt32(header + 4, unitCount);
    PutInt32(header + 8, size);
    size_t written = std::fwrite(header, 1, kHeaderBytes, file_);
    if (dataBytes > 0 && written == static_cast<size_t>(kHeaderBytes)) {
        written += std::fwrite(bytes, 1, static_cast<size_t>(dataBytes), file_);
    }
    if (written != static_cast<size_t>(kHeaderBytes + dataBytes)) {
        Close();
        return;
    }
    runningTotal_ += static_cast<int32_t>(written);
    if (runningTotal_ > kSizeLimit) Close();
}

bool Logging::StartPlayback(const std::string& path, unsigned char (&buffer)[kPlaybackBufferBytes])
{
    Close();
    runningTotal_ = 0;
    startTick_ = clock_.tickMs();
    file_ = OpenUnbuffered(path, "rb");
    if (file_ == nullptr) {
        qr7::logError("can't open file '" + qr7::fullPath(path) + "'");
        return false;
    }
    return ReadRecord(buffer);
}

bool Logging::StartPlayback(std::FILE* file, unsigned char (&buffer)[kPlaybackBufferBytes])
{
    Close();
    runningTotal_ = 0;
    startTick_ = clock_.tickMs();
    file_ = file;
    return ReadRecord(buffer);
}

bool Logging::ReadRecord(unsigned char (&buffer)[kPlaybackBufferBytes])
{
    if (file_ == nullptr) return false;

    unsigned char header[kHeaderBytes];
    const size_t got = std::fread(header, 1, kHeaderBytes, file_);
    if (got != static_cast<size_t>(kHeaderBytes)) {
        Close();
        return false;
    }
    pendingTimeStamp_ = GetInt32(header);
    pendingUnitCount_ = GetInt32(header + 4);
    pendingUnitSize_ = GetInt32(header + 8);

    bool bad = pendingUnitCount_ > kMaxUnitCount;
    int64_t dataBytes = 0;
    if (!bad && pendingUnitCount_ > 0) {
        dataBytes = static_cast<int64_t>(pendingUnitCount_) * pendingUnitSize_;
        // Data that would not fit the playback buffer (or a negative length) is never read.
        bad = dataBytes < 0 || dataBytes > kPlaybackBufferBytes;
    }
    if (bad) {
        Close();
        return false;
    }
    size_t read = got;
    if (dataBytes > 0) read += std::fread(buffer, 1, static_cast<size_t>(dataBytes), file_);
    if (read != static_cast<size_t>(kHeaderBytes + dataBytes)) {
        Close();
        return false;
    }
    runningTotal_ += static_cast<int32_t>(read);
    if (runningTotal_ > kSizeLimit) {
        Close();
        return false;
    }
    return true;
}

int Logging::PendingDataBytes() const
{
    if (pendingUnitCount_ <= 0) return 0;
    const int64_t bytes = static_cast<int64_t>(pendingUnitCount_) * pendingUnitSize_;
    if (bytes < 0 || bytes > kPlaybackBufferBytes) return 0;
    return static_cast<int>(bytes);
}

void Logging::StopRecorder()
{
    Close();
}
