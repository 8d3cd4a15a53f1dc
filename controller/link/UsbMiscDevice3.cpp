#include "link/UsbMiscDevice3.h"

#include <qr7platform/log.h>

#include <system_error>

#include "wire/BoardOutputReport.h"

// Every board the discovery accepts takes the whole output report.
static_assert(UsbMiscDevice3Inner::kMinReportLength >= int(qr7wire::kBoardOutputMinLength) &&
                  UsbMiscDevice3Inner::kMaxReportLength <= int(qr7wire::kBoardOutputMaxLength),
              "the output report's values fit the shortest board's report");

namespace {
// Longest time a pending read or write may stay in flight before it is cancelled.
constexpr int32_t kTransferLimitMs = 100;
// Gap between two connect or disconnect attempts.
constexpr int32_t kPollIntervalMs = 100;
// Read failures for this long mean the board is gone; also the output report's repeat period.
constexpr int32_t kIdleLimitMs = 1000;
constexpr uint32_t kNotConnectedSleepMs = 100;

// Growth stops above 59999, so an accumulator left running cannot overflow. AccountTime passes at
// most 999, which makes 60998 the highest value reached.
void addIfRunning(int32_t& accumulator, uint32_t elapsed)
{
    if (accumulator >= 0 && accumulator <= 59999) accumulator += static_cast<int32_t>(elapsed);
}
} // namespace

UsbMiscDevice3Inner::UsbMiscDevice3Inner(qr7::HidBackend& backend, qr7::Clock& clock)
    : backend_(backend), clock_(clock)
{
    scanSettings_[0].store(0);
    scanSettings_[1].store(0);
    acceptedIds_[0][0] = kVendorId;
    acceptedIds_[0][1] = kProductId;
    acceptedCount_ = 1;
    lastTick_ = clock_.tickMs();
}

UsbMiscDevice3Inner::~UsbMiscDevice3Inner()
{
    CloseAll();
}

// ---------------------------------------------------------------------------------------------
// GUI side

void UsbMiscDevice3Inner::SetConnectWanted(uint8_t flag)
{
    // Kept as 0 or 1: any other value would never equal the connection state, and the worker
    // would neither open nor close.
    connectWanted_.store(flag != 0 ? 1 : 0);
    // Ends a wait in WaitForWork early, so the worker looks at the new flag without waiting for
    // its time bound.
    wake_.notify();
}

void UsbMiscDevice3Inner::SetScanSetting(int index, int value)
{
    if (index < 0 || index > 1) return;
    // An unchanged value leaves the counter alone, so repeated GUI calls with the same setting
    // cause no extra output report.
    if (scanSettings_[index].load() == value) return;
    scanSettings_[index].store(value);
    changeCounter_.fetch_add(1);
    wake_.notify();
}

void UsbMiscDevice3Inner::SetBoardValues(int command, int p1, int p2, int p3, int sequence)
{
    if (command_.load() == command && p1_.load() == p1 && p2_.load() == p2 && p3_.load() == p3 &&
        sequence_.load() == sequence)
        return;
    command_.store(command);
    p1_.store(p1);
    p2_.store(p2);
    p3_.store(p3);
    sequence_.store(sequence);
    // Advanced after the five stores, so a worker that sees the new count also finds the new
    // values.
    changeCounter_.fetch_add(1);
    wake_.notify();
}

// ---------------------------------------------------------------------------------------------
// Discovery

int UsbMiscDevice3Inner::FindAcceptedIds(int vendorId, int productId) const
{
    for (int i = 0; i < acceptedCount_; ++i) {
        if (acceptedIds_[i][0] == vendorId && acceptedIds_[i][1] == productId) return i;
    }
    return -1;
}

// An index outside the table, such as the -1 that FindAcceptedIds returns for no match, clears the
// matched ids.
void UsbMiscDevice3Inner::SelectIds(int index)
{
    if (index >= 0 && index < acceptedCount_) {
        matchedVendorId_ = acceptedIds_[index][0];
        matchedProductId_ = acceptedIds_[index][1];
    } else {
        matchedVendorId_ = 0;
        matchedProductId_ = 0;
    }
}

// The constructor fills the first slot, so 15 more pairs fit. Duplicates are not checked: the
// search returns the first match, and a repeated pair merely uses up a slot.
bool UsbMiscDevice3Inner::AddAcceptedIds(int vendorId, int productId)
{
    if (acceptedCount_ >= kMaxAcceptedIds) return false;
    acceptedIds_[acceptedCount_][0] = vendorId;
    acceptedIds_[acceptedCount_][1] = productId;
    ++acceptedCount_;
    return true;
}

bool UsbMiscDevice3Inner::OpenReadHandle(const std::string& path)
{
    readHandle_ = backend_.open(path, qr7::HidAccess::Read);
    readIdleTime_ = 0;
    // A failed open gives kClosed, a state in which ReadStep does nothing, so the null handle is
    // not used there.
    readState_ = readHandle_ ? kReady : kClosed;
    return readHandle_ != nullptr;
}

bool UsbMiscDevice3Inner::OpenWriteHandle(const std::string& path)
{
    writeHandle_ = backend_.open(path, qr7::HidAccess::Write);
    writeTime_ = 0;
    writeState_ = writeHandle_ ? kReady : kClosed;
    // Tells RunPass whether it may wait on the read while a write is in flight. Without this
    // wake-up it has to keep polling the write.
    writeWakes_ = writeHandle_ && writeHandle_->wakeOnWriteDone(wake_);
    return writeHandle_ != nullptr;
}

void UsbMiscDevice3Inner::CloseReadHandle()
{
    if (!readHandle_) return;
    // The read may still be in flight with pointers to readBuffer_ and transferred_, so it is
    // cancelled before the handle is released.
    readHandle_->cancelRead();
    readHandle_.reset();
    readState_ = kClosed;
}

void UsbMiscDevice3Inner::CloseWriteHandle()
{
    if (!writeHandle_) return;
    writeHandle_->cancelWrite();
    writeHandle_.reset();
    writeState_ = kClosed;
    writeWakes_ = false;
}

// A second call changes nothing more, because both close functions return early without a handle.
// The matched ids are kept until FindAndOpen starts its next search.
void UsbMiscDevice3Inner::CloseAll()
{
    inputLength_ = 0;
    outputLength_ = 0;
    CloseReadHandle();
    CloseWriteHandle();
}

void UsbMiscDevice3Inner::FindAndOpen()
{
    SelectIds(-1);
    CloseAll();
    const std::vector<qr7::HidDeviceInfo> devices = backend_.enumerate();
    for (const qr7::HidDeviceInfo& device : devices) {
        const int index = FindAcceptedIds(device.vendorId, device.productId);
        if (index < 0) continue;
        // Both lengths include the report-ID byte. The minimum of 9 covers positions 0 to 8 that
        // FillOutputReport sets, and the maximum of 65 is the size of both buffers, so a longer
        // report would run past them.
        const int in = device.inputReportLength;
        const int out = device.outputReportLength;
        if (in < kMinReportLength || in > kMaxReportLength || out < kMinReportLength || out > kMaxReportLength)
            continue;
        // The write open is tried even if the read open failed. IsConnected looks only at the read
        // handle, so a pair left half open would count as a connection; CloseAll below prevents
        // that.
        const bool readOpen = OpenReadHandle(device.path);
        const bool writeOpen = OpenWriteHandle(device.path);
        if (readOpen && writeOpen) {
            inputLength_ = in;
            outputLength_ = out;
            SelectIds(index);
            return;
        }
        // Both handles or neither.
        CloseAll();
    }
}

// ---------------------------------------------------------------------------------------------
// The worker loop

void UsbMiscDevice3Inner::AccountTime()
{
    const uint32_t now = clock_.tickMs();
    // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 gives
    // 32.
    const uint32_t elapsed = now - lastTick_;
    lastTick_ = now;
    // A gap of 1000 ms or more is dropped, not carried over, since lastTick_ has already moved on.
    // A long stall of the process therefore does not trip the transfer and idle limits.
    if (elapsed < 1 || elapsed > 999) return;
    addIfRunning(pollTime_, elapsed);
    addIfRunning(readIdleTime_, elapsed);
    addIfRunning(writeTime_, elapsed);
}

void UsbMiscDevice3Inner::BeginThread()
{
    // Time between construction and thread start is not counted. With pollTime_ at 0, the first
    // connection attempt comes only after more than 100 ms.
    lastTick_ = clock_.tickMs();
    pollTime_ = 0;
    CloseAll();
    readState_ = kClosed;
    writeState_ = kClosed;
    readIdleTime_ = 0;
    rememberedConnected_ = false;
    counterLastSeen_ = 0;
    writePending_ = 1;
    writeTime_ = 0;
}

bool UsbMiscDevice3Inner::RunPass()
{
    AccountTime();

    if (stopRequested_.load()) {
        CloseAll();
        return false;
    }

    bool connected = IsConnected();
    const bool wanted = connectWanted_.load() != 0;
    // Opening and closing share this pacing, so a board that cannot be opened is not enumerated
    // again on every pass.
    if (wanted != connected && pollTime_ > kPollIntervalMs) {
        pollTime_ = 0;
        if (wanted)
            FindAndOpen();
        else
            CloseAll();
    }

    // Read again because the block above may just have opened or closed the board. On a change,
    // Clear drops the reports of the earlier state and leaves its empty entry for the reader.
    connected = IsConnected();
    if (connected != rememberedConnected_) {
        rememberedConnected_ = connected;
        readIdleTime_ = 0;
        queue_.Clear();
        if (connected) writePending_ = 1;
    }

    ReadStep();
    WriteStep();

    if (!connected) clock_.sleepMs(kNotConnectedSleepMs);
    // A write in flight is waited on along with the read when its end raises the wake-up.
    if (connected && readState_ == kPending && (writeState_ != kPending || writeWakes_))
        WaitForWork();
    else if (readState_ == kPending || (writeState_ == kPending && !writeWakes_))
        clock_.sleepMs(0);

    // A quiet board does not get closed by its silence: its read is cancelled after 100 ms and
    // started again, and a successful start resets the accumulator. Starts that keep failing let
    // it grow past 1000.
    if (readIdleTime_ > kIdleLimitMs) {
        readIdleTime_ = 0;
        CloseAll();
    }

    const uint8_t counter = changeCounter_.load();
    // writeTime_ restarts when a write is started, which spaces the repeats about a second apart.
    // The counter is tested for inequality, so its wrap from 255 to 0 still counts as a change.
    if (writeTime_ > kIdleLimitMs || counter != counterLastSeen_) {
        counterLastSeen_ = counter;
        writePending_ = 1;
        writeTime_ = 0;
    }
    return true;
}

// Needs a read in flight, which also means that readHandle_ is not null.
void UsbMiscDevice3Inner::WaitForWork()
{
    // Every rule of the loop keeps its timing: the wait ends by the time the read's or the
    // write's 100 ms limit or the once-a-second repeat would next be checked, when a write in
    // flight finishes, and at once when a value changed, a write is due, a connection change
    // or a stop was asked for.
    const bool writeDue = writePending_ != 0 && writeState_ != kPending;
    if (stopRequested_.load() || changeCounter_.load() != counterLastSeen_ || writeDue ||
        (connectWanted_.load() != 0) != IsConnected()) {
        if (!readHandle_->waitRead(0, wake_)) clock_.sleepMs(0);
        return;
    }
    // The limits are tested with "greater than", hence the extra 1: a wait ending at exactly 100
    // would not trip them. With readIdleTime_ at 30, writeTime_ at 950 and no write in flight, the
    // read allows 71 ms and the repeat 51, so the wait is 51.
    int bound = kTransferLimitMs + 1 - readIdleTime_;
    const int repeat = kIdleLimitMs + 1 - writeTime_;
    if (repeat < bound) bound = repeat;
    const int writeLimit = kTransferLimitMs + 1 - writeTime_;
    if (writeState_ == kPending && writeLimit < bound) bound = writeLimit;
    if (bound < 1) bound = 1;
    if (!readHandle_->waitRead(bound, wake_)) clock_.sleepMs(0);
}

void UsbMiscDevice3Inner::ThreadBody()
{
    BeginThread();
    while (RunPass()) {
    }
}

void UsbMiscDevice3Inner::Deliver()
{
    // Short reads and reports whose second byte is 0 are dropped. A full 9-byte report is queued
    // as eight one-byte units.
    if (static_cast<int32_t>(transferred_) != requested_ || readBuffer_[1] == 0) return;
    // The report without its report-ID byte; a full queue drops it.
    queue_.Push(requested_ - 1, 1, readBuffer_ + 1);
}

// Makes one state change at most per pass. A read that completes at once stays in kReady, so the
// next pass starts another; a failure passes through kFailed, where it is cancelled before a new
// start.
void UsbMiscDevice3Inner::ReadStep()
{
    switch (readState_) {
    case kReady: {
        requested_ = inputLength_;
        transferred_ = 0;
        // The buffer and the byte count are members because a pending read outlives this call.
        const qr7::HidIo r = readHandle_->startRead(readBuffer_, static_cast<std::size_t>(requested_), &transferred_);
        if (r == qr7::HidIo::Done) {
            readIdleTime_ = 0;
            Deliver();
        } else if (r == qr7::HidIo::Pending) {
            readIdleTime_ = 0;
            readState_ = kPending;
            clock_.sleepMs(1);
        } else {
            readState_ = kFailed;
            clock_.sleepMs(1);
        }
        break;
    }
    case kPending: {
        const qr7::HidIo r = readHandle_->pollRead(&transferred_);
        if (r == qr7::HidIo::Done) {
            Deliver();
            readState_ = kReady;
        } else if (r == qr7::HidIo::Pending && readIdleTime_ <= kTransferLimitMs) {
            // still in flight
        } else {
            readState_ = kFailed;
        }
        break;
    }
    case kFailed:
        readHandle_->cancelRead();
        readState_ = kReady;
        break;
    default:
        break;
    }
}

void UsbMiscDevice3Inner::FillOutputReport()
{
    qr7wire::BoardOutputValues v;
    v.edgePreScale = static_cast<uint8_t>(scanSettings_[0].load() & 0xFF);
    v.centrePreScale = static_cast<uint8_t>(scanSettings_[1].load() & 0xFF);
    v.command = static_cast<uint8_t>(command_.load() & 0xFF);
    v.p1 = static_cast<uint8_t>(p1_.load() & 0xFF);
    v.p2 = static_cast<uint8_t>(p2_.load() & 0xFF);
    v.p3 = static_cast<uint8_t>(p3_.load() & 0xFF);
    v.sequence = static_cast<uint8_t>(sequence_.load() & 0xFF);
    qr7wire::encodeBoardOutputReport(v, outputBuffer_, sizeof(outputBuffer_));
}

// writePending_ stays set until a write is done, so one that fails or exceeds its limit goes out
// again, rebuilt from the current values. The buffer is filled only in kReady, which keeps its
// bytes unchanged during a transfer.
void UsbMiscDevice3Inner::WriteStep()
{
    switch (writeState_) {
    case kReady: {
        if (writePending_ != 1) break;
        FillOutputReport();
        const qr7::HidIo r = writeHandle_->startWrite(outputBuffer_, static_cast<std::size_t>(outputLength_));
        if (r == qr7::HidIo::Done) {
            writeTime_ = 0;
            writePending_ = 0;
        } else if (r == qr7::HidIo::Pending) {
            writeTime_ = 0;
            writeState_ = kPending;
        } else {
            writeState_ = kFailed;
        }
        break;
    }
    case kPending: {
        const qr7::HidIo r = writeHandle_->pollWrite();
        if (r == qr7::HidIo::Done) {
            writePending_ = 0;
            writeState_ = kReady;
        } else if (r == qr7::HidIo::Pending && writeTime_ <= kTransferLimitMs) {
            // still in flight
        } else {
            writeState_ = kFailed;
        }
        break;
    }
    case kFailed:
        // The report stays pending and is written again at the next step.
        writeHandle_->cancelWrite();
        writeState_ = kReady;
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------------------------
// Façade

UsbMiscDevice3::UsbMiscDevice3(qr7::HidBackend& backend, qr7::Clock& clock)
    : inner_(new UsbMiscDevice3Inner(backend, clock))
{
    try {
        // The thread holds a plain pointer to the inner object, which stays valid because the
        // destructor joins before the members are destroyed. If the start throws, thread_ stays
        // unjoinable and HasThread returns false.
        thread_ = std::thread([inner = inner_.get()] { inner->ThreadBody(); });
    } catch (const std::system_error&) {
        qr7::logError("Can't create thread!");
    }
}

UsbMiscDevice3::~UsbMiscDevice3()
{
    inner_->RequestStop();
    if (thread_.joinable()) thread_.join();
}
