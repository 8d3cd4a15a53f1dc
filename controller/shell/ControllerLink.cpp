#include "shell/ControllerLink.h"

#include <qr7platform/clock.h>

#include <cstring>

SimDirectLink::SimDirectLink(std::shared_ptr<qr7sim::SimBoard> board, qr7::Clock& clock)
    : board_(std::move(board)), clock_(clock)
{
    if (!board_->started()) board_->start(clock_.tickMs());
}

bool SimDirectLink::TakeReport(int* unitCount, int* unitSize, unsigned char* bytes)
{
    if (!connectWanted_) return false;
    board_->advanceTo(clock_.tickMs());
    // As the USB link does: an empty entry marks the board's going or coming.
    const bool plugged = board_->plugged();
    if (plugged != plugged_) {
        plugged_ = plugged;
        *unitCount = 0;
        *unitSize = 1;
        return true;
    }
    std::size_t length = 0;
    if (!board_->pollReport(bytes, &length)) return false;
    *unitCount = static_cast<int>(length);
    *unitSize = 1;
    return true;
}

void SimDirectLink::SetBoardValues(int command, int p1, int p2, int p3, int sequence)
{
    if (!connectWanted_) return;
    // The output report as the link writes it: report id 0, a constant 1, the two scan
    // settings, then the low bytes of the five values.
    const uint8_t report[9] = {0,
                               1,
                               static_cast<uint8_t>(scanSettings_[0] & 0xFF),
                               static_cast<uint8_t>(scanSettings_[1] & 0xFF),
                               static_cast<uint8_t>(command & 0xFF),
                               static_cast<uint8_t>(p1 & 0xFF),
                               static_cast<uint8_t>(p2 & 0xFF),
                               static_cast<uint8_t>(p3 & 0xFF),
                               static_cast<uint8_t>(sequence & 0xFF)};
    board_->receiveOutputReport(report, sizeof(report));
}

void SimDirectLink::SetScanSetting(int index, int value)
{
    if (index < 0 || index > 1) return;
    scanSettings_[index] = value;
}

bool RecordingLink::Open(const std::string& path)
{
    player_.setPlaying(true);
    return player_.StartPlayback(path, buffer_);
}

bool RecordingLink::TakeReport(int* unitCount, int* unitSize, unsigned char* bytes)
{
    if (!player_.IsOpen() || player_.ElapsedTime() < player_.PendingTimeStamp()) return false;
    // Copied out first: reading the next record overwrites the buffer.
    const int dataBytes = player_.PendingDataBytes();
    const int size = player_.PendingUnitSize() == 2 ? 2 : 1;
    std::memcpy(bytes, buffer_, static_cast<std::size_t>(dataBytes));
    *unitSize = size;
    *unitCount = dataBytes / size;
    player_.ReadRecord(buffer_);
    return true;
}
