#include "shell/ControllerLink.h"

#include <qr7platform/clock.h>

SimDirectLink::SimDirectLink(std::shared_ptr<qr7sim::SimBoard> board, qr7::Clock& clock)
    : board_(std::move(board)), clock_(clock)
{
    if (!board_->started()) board_->start(clock_.tickMs());
}

bool SimDirectLink::TakeReport(int* unitCount, int* unitSize, unsigned char* bytes)
{
    if (!connectWanted_) return false;
    board_->advanceTo(clock_.tickMs());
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
