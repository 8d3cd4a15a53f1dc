// The board as the controller core sees it: the report source and board-values sink of the
// report loop, plus the two scan settings and the connect-wanted flag of the link. Two kinds:
// the USB link with its worker thread (real board or the simulator behind the HID interface),
// and the simulator driven directly on the core's clock for virtual-time runs.
#pragma once
#include <cstdint>
#include <memory>

#include "link/UsbMiscDevice3.h"
#include "qr7sim/SimBoard.h"
#include "stream/Logging.h"
#include "stream/ReportLink.h"

namespace qr7 {
class Clock;
}

class ControllerLink : public ReportSource, public BoardValuesSink {
public:
    ~ControllerLink() override = default;
    virtual void SetScanSetting(int index, int value) = 0;
    virtual void SetConnectWanted(uint8_t flag) = 0;
    // Ends any worker and waits for it (the last step of the shut-down).
    virtual void Stop() {}
};

// The USB link: owns UsbMiscDevice3, whose worker thread runs on the clock it was given.
class UsbControllerLink final : public ControllerLink {
public:
    UsbControllerLink(qr7::HidBackend& backend, qr7::Clock& clock)
        : link_(std::make_unique<UsbMiscDevice3>(backend, clock))
    {
    }
    bool TakeReport(int* unitCount, int* unitSize, unsigned char* bytes) override
    {
        return link_ && link_->TakeReport(unitCount, unitSize, bytes);
    }
    void SetBoardValues(int command, int p1, int p2, int p3, int sequence) override
    {
        if (link_) link_->SetBoardValues(command, p1, p2, p3, sequence);
    }
    void SetScanSetting(int index, int value) override
    {
        if (link_) link_->SetScanSetting(index, value);
    }
    void SetConnectWanted(uint8_t flag) override
    {
        if (link_) link_->SetConnectWanted(flag);
    }
    // Deleting the link stops its worker thread and waits for it.
    void Stop() override { link_.reset(); }

private:
    std::unique_ptr<UsbMiscDevice3> link_;
};

// The simulator without a thread: every take first lets the board produce what is due on the
// clock, every board-values call becomes the output report the link would write. For runs on a
// virtual clock, where a worker thread could not keep step.
class SimDirectLink final : public ControllerLink {
public:
    SimDirectLink(std::shared_ptr<qr7sim::SimBoard> board, qr7::Clock& clock);
    bool TakeReport(int* unitCount, int* unitSize, unsigned char* bytes) override;
    void SetBoardValues(int command, int p1, int p2, int p3, int sequence) override;
    void SetScanSetting(int index, int value) override;
    void SetConnectWanted(uint8_t flag) override { connectWanted_ = flag != 0; }

    qr7sim::SimBoard& board() { return *board_; }
    const std::shared_ptr<qr7sim::SimBoard>& boardPtr() const { return board_; }

private:
    std::shared_ptr<qr7sim::SimBoard> board_;
    qr7::Clock& clock_;
    int32_t scanSettings_[2] = {0, 0};
    bool connectWanted_ = false;
    bool plugged_ = true;  // as last reported by a marker; the board starts plugged
};

// A recording played back as the board: entries come out when their time stamp is due on the
// clock (time 0 is the construction), as the recorder's playback hands them to the report loop;
// board values go nowhere. For qr7-replay and tests.
class RecordingLink final : public ControllerLink {
public:
    explicit RecordingLink(qr7::Clock& clock) : player_(clock) {}
    // Opens the recording; false when it cannot be opened or holds no record.
    bool Open(const std::string& path);
    bool TakeReport(int* unitCount, int* unitSize, unsigned char* bytes) override;
    void SetBoardValues(int, int, int, int, int) override {}
    void SetScanSetting(int, int) override {}
    void SetConnectWanted(uint8_t) override {}
    // The whole recording has been handed out.
    bool Finished() const { return !player_.IsOpen(); }
    // Time stamp of the next record (ms since the start).
    int32_t PendingTimeStamp() const { return player_.PendingTimeStamp(); }

private:
    Logging player_;
    unsigned char buffer_[Logging::kPlaybackBufferBytes] = {};
};
