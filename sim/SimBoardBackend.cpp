#include "qr7sim/SimBoardBackend.h"

#include <cmath>
#include <cstring>

#include <qr7platform/wake_signal.h>

namespace qr7sim {

const char* const kSimDevicePath = "sim:board";

namespace {

// One handle on the simulated board. Transfers complete at once when a report is due; a read
// with nothing due stays pending until a later poll finds one. A handle opened before an unplug
// fails every transfer from then on, as a real handle on a vanished device does.
class SimHidDevice : public qr7::HidDevice {
public:
    SimHidDevice(std::shared_ptr<SimBoard> board, qr7::Clock& clock, qr7::HidAccess access)
        : board_(std::move(board)), clock_(clock), access_(access), generation_(board_->generation())
    {
    }

    qr7::HidIo startRead(uint8_t* buffer, std::size_t length, std::size_t* transferred) override
    {
        if (access_ != qr7::HidAccess::Read || buffer == nullptr || length == 0 || readPending_)
            return qr7::HidIo::Failed;
        if (!alive()) return qr7::HidIo::Failed;
        buffer_ = buffer;
        length_ = length;
        board_->advanceTo(clock_.tickMs());
        if (deliver(transferred)) return qr7::HidIo::Done;
        readPending_ = true;
        return qr7::HidIo::Pending;
    }

    qr7::HidIo pollRead(std::size_t* transferred) override
    {
        if (!readPending_) return qr7::HidIo::Failed;
        if (!alive()) {
            readPending_ = false;
            return qr7::HidIo::Failed;
        }
        board_->advanceTo(clock_.tickMs());
        if (!deliver(transferred)) return qr7::HidIo::Pending;
        readPending_ = false;
        return qr7::HidIo::Done;
    }

    void cancelRead() override { readPending_ = false; }

    // Sleeps until the board's next frame is due. Only on the real clock: on a virtual clock
    // nothing would come while the caller sleeps, so it polls as before.
    bool waitRead(int timeoutMs, qr7::WakeSignal& wake) override
    {
        if (dynamic_cast<qr7::VirtualClock*>(&clock_) != nullptr) return false;
        board_->advanceTo(clock_.tickMs());
        const double until = board_->msUntilNextEvent();
        if (until <= 0.0) return true;
        const double bounded = std::ceil(until) < timeoutMs ? std::ceil(until) : timeoutMs;
        wake.wait(static_cast<int>(bounded));
        return true;
    }

    qr7::HidIo startWrite(const uint8_t* report, std::size_t length) override
    {
        if (access_ != qr7::HidAccess::Write) return qr7::HidIo::Failed;
        board_->advanceTo(clock_.tickMs());
        lastWrite_ = board_->receiveOutputReport(report, length, generation_) ? qr7::HidIo::Done
                                                                               : qr7::HidIo::Failed;
        return lastWrite_;
    }

    qr7::HidIo pollWrite() override { return alive() ? lastWrite_ : qr7::HidIo::Failed; }
    void cancelWrite() override {}

    bool setOutputReport(const uint8_t* report, std::size_t length) override
    {
        return board_->receiveOutputReport(report, length, generation_);
    }

private:
    bool alive() const { return board_->plugged() && board_->generation() == generation_; }

    bool deliver(std::size_t* transferred)
    {
        uint8_t fragment[kFragmentBytes];
        std::size_t n = 0;
        if (!board_->pollReport(fragment, &n, generation_)) return false;
        // Report-ID byte 0 first, then the fragment, as the platform hands reports on.
        const std::size_t room = length_ - 1;
        const std::size_t copied = n < room ? n : room;
        buffer_[0] = 0;
        std::memcpy(buffer_ + 1, fragment, copied);
        if (transferred != nullptr) *transferred = copied + 1;
        return true;
    }

    std::shared_ptr<SimBoard> board_;
    qr7::Clock& clock_;
    qr7::HidAccess access_;
    uint32_t generation_;
    uint8_t* buffer_ = nullptr;
    std::size_t length_ = 0;
    bool readPending_ = false;
    qr7::HidIo lastWrite_ = qr7::HidIo::Failed;
};

} // namespace

SimBoardBackend::SimBoardBackend(std::shared_ptr<SimBoard> board, qr7::Clock& clock)
    : board_(std::move(board)), clock_(clock)
{
    // Scenario time runs from the moment the board is put behind the link.
    if (!board_->started()) board_->start(clock_.tickMs());
}

std::unique_ptr<SimBoardBackend> SimBoardBackend::fromSelection(const std::string& selection, qr7::Clock& clock,
                                                           std::string* error)
{
    SimOptions options;
    std::string scenarioName;
    if (!parseSimOptionString(selection, options, scenarioName, error)) return nullptr;
    Scenario scenario;
    if (!Scenario::byNameOrFile(scenarioName, scenario, error)) return nullptr;
    return std::make_unique<SimBoardBackend>(std::make_shared<SimBoard>(options, scenario), clock);
}

std::vector<qr7::HidDeviceInfo> SimBoardBackend::enumerate()
{
    std::vector<qr7::HidDeviceInfo> list;
    // Nobody reads an unplugged board, so its time moves on here: the re-plug comes when due.
    board_->advanceTo(clock_.tickMs());
    if (!board_->plugged()) return list;
    qr7::HidDeviceInfo info;
    info.path = kSimDevicePath;
    info.vendorId = kSimVendorId;
    info.productId = kSimProductId;
    info.inputReportLength = kSimReportLength;
    info.outputReportLength = kSimReportLength;
    info.usagePage = 0xFF00; // vendor-defined
    info.usage = 0x0001;
    list.push_back(info);
    return list;
}

std::unique_ptr<qr7::HidDevice> SimBoardBackend::open(const std::string& path, qr7::HidAccess access)
{
    if (path != kSimDevicePath || !board_->plugged()) return nullptr;
    return std::make_unique<SimHidDevice>(board_, clock_, access);
}

} // namespace qr7sim
