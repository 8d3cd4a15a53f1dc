// The link to the controller board: a worker that keeps the board open, moves every input
// report into the input queue without blocking, and writes the output report whenever one of
// the seven values it carries changes, and once a second in any case.
#pragma once
#include "link/InputQueue.h"

#include <qr7platform/clock.h>
#include <qr7platform/hid.h>
#include <qr7platform/wake_signal.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

// The worker. It alone touches the board's handles, buffers, transfer states and time
// accumulators; the GUI-side operations only touch the atomics and the queue. RunPass is one
// pass of the worker loop, so tests can drive it on a virtual clock without a thread.
class UsbMiscDevice3Inner {
public:
    static constexpr int kMaxAcceptedIds = 16;
    static constexpr int kVendorId = 0x102E;
    static constexpr int kProductId = 0x000A;
    static constexpr int kMinReportLength = 9;
    static constexpr int kMaxReportLength = 65;

    enum TransferState { kClosed = 0, kReady = 1, kPending = 2, kFailed = 3 };

    UsbMiscDevice3Inner(qr7::HidBackend& backend, qr7::Clock& clock);
    virtual ~UsbMiscDevice3Inner();
    UsbMiscDevice3Inner(const UsbMiscDevice3Inner&) = delete;
    UsbMiscDevice3Inner& operator=(const UsbMiscDevice3Inner&) = delete;

    // --- worker side ---
    // What the thread does when it starts, before its first pass.
    void BeginThread();
    // One loop pass. Returns false once a stop was asked for; the board is closed by then.
    bool RunPass();
    // BeginThread, then passes until stopped.
    void ThreadBody();

    // Discovery: closes whatever is open, then opens the first accepted board with usable
    // report lengths that can be opened for both reading and writing.
    void FindAndOpen();
    void CloseAll();
    int FindAcceptedIds(int vendorId, int productId) const;
    void SelectIds(int index);
    // Adds a board to drive; false when the table is full.
    bool AddAcceptedIds(int vendorId, int productId);

    // --- GUI side (any thread) ---
    void RequestStop()
    {
        stopRequested_.store(true);
        wake_.notify();
    }
    void SetConnectWanted(uint8_t flag);
    void SetScanSetting(int index, int value);
    void SetBoardValues(int command, int p1, int p2, int p3, int sequence);
    bool TakeReport(int* unitCount, int* unitSize, uint8_t* bytes) { return queue_.Pop(unitCount, unitSize, bytes); }
    InputQueue& Queue() { return queue_; }

    // --- observers of the worker's state (worker thread, or tests driving passes) ---
    bool IsConnected() const { return readHandle_ != nullptr; }
    int InputLength() const { return inputLength_; }
    int OutputLength() const { return outputLength_; }
    int MatchedVendorId() const { return matchedVendorId_; }
    int MatchedProductId() const { return matchedProductId_; }
    int ReadState() const { return readState_; }
    int WriteState() const { return writeState_; }
    bool WritePending() const { return writePending_ != 0; }
    int PollTime() const { return pollTime_; }
    int ReadIdleTime() const { return readIdleTime_; }
    int WriteTime() const { return writeTime_; }

private:
    void AccountTime();
    // While only a read is in flight: waits on the device until a report may be there, a GUI
    // call wants the worker, or the nearest time limit of the loop comes up.
    void WaitForWork();
    bool OpenReadHandle(const std::string& path);
    bool OpenWriteHandle(const std::string& path);
    void CloseReadHandle();
    void CloseWriteHandle();
    void ReadStep();
    void WriteStep();
    void Deliver();
    void FillOutputReport();

    qr7::HidBackend& backend_;
    qr7::Clock& clock_;

    int32_t acceptedIds_[kMaxAcceptedIds][2] = {};
    int acceptedCount_ = 0;
    int32_t matchedVendorId_ = 0;
    int32_t matchedProductId_ = 0;

    // Written by the GUI thread, read by the worker; each value is stored before the counter
    // advances, so a counter change seen by the worker always brings the values with it.
    std::atomic<int32_t> scanSettings_[2];
    std::atomic<int32_t> command_{0};
    std::atomic<int32_t> p1_{0};
    std::atomic<int32_t> p2_{0};
    std::atomic<int32_t> p3_{0};
    std::atomic<int32_t> sequence_{0};
    std::atomic<uint8_t> changeCounter_{0};
    std::atomic<uint8_t> connectWanted_{0};
    std::atomic<bool> stopRequested_{false};

    int32_t inputLength_ = 0;
    int32_t outputLength_ = 0;
    uint32_t lastTick_ = 0;
    int32_t pollTime_ = 0;
    bool rememberedConnected_ = false;
    uint8_t counterLastSeen_ = 0;

    std::unique_ptr<qr7::HidDevice> readHandle_;
    int readState_ = kClosed;
    int32_t requested_ = 0;
    std::size_t transferred_ = 0;
    uint8_t readBuffer_[kMaxReportLength] = {};
    int32_t readIdleTime_ = 0;

    std::unique_ptr<qr7::HidDevice> writeHandle_;
    int writeState_ = kClosed;
    // The write handle raises wake_ when a write finishes (writes that run on their own thread).
    bool writeWakes_ = false;
    uint8_t writePending_ = 1;
    uint8_t outputBuffer_[kMaxReportLength] = {};
    int32_t writeTime_ = 0;

    InputQueue queue_;
    qr7::WakeSignal wake_;
};

// The GUI-side object: owns the worker and its thread.
class UsbMiscDevice3 {
public:
    // Starts the worker thread, which looks for the board as soon as a connection is wanted.
    // If the thread cannot be started, "Can't create thread!" goes to the error log and the
    // link stays without a thread (no report ever arrives).
    explicit UsbMiscDevice3(qr7::HidBackend& backend = qr7::systemHidBackend(),
                            qr7::Clock& clock = qr7::systemClock());
    // Asks the thread to stop and waits until it has closed the board and ended.
    virtual ~UsbMiscDevice3();
    UsbMiscDevice3(const UsbMiscDevice3&) = delete;
    UsbMiscDevice3& operator=(const UsbMiscDevice3&) = delete;

    void SetConnectWanted(uint8_t flag) { inner_->SetConnectWanted(flag); }
    void SetScanSetting(int index, int value) { inner_->SetScanSetting(index, value); }
    void SetBoardValues(int command, int p1, int p2, int p3, int sequence)
    {
        inner_->SetBoardValues(command, p1, p2, p3, sequence);
    }
    // The oldest queued report: unit count, unit size and count × size bytes into `bytes`,
    // which needs room for 512 bytes. False when the queue is empty.
    bool TakeReport(int* unitCount, int* unitSize, uint8_t* bytes) { return inner_->TakeReport(unitCount, unitSize, bytes); }
    bool HasThread() const { return thread_.joinable(); }

private:
    std::unique_ptr<UsbMiscDevice3Inner> inner_;
    std::thread thread_;
};
