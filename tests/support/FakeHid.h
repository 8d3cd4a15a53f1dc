// A scriptable HID backend for tests: boards that are plugged in and out, reads that complete,
// pend, fail or come short, writes that complete, pend or fail, and a record of every report
// written. Thread-safe, so a link worker thread may use it while the test steers it. The same
// backend stands for the virtual touch device the output hub seeks (addVirtualTouch).
#pragma once
#include <qr7platform/hid.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qr7test {

class FakeHidBackend;

// An output report as a device got it (the virtual touch device's are 65 bytes).
using Report = std::array<uint8_t, 65>;

struct SentReport {
    std::string path;
    Report bytes{};
};

// The little-endian 16-bit value at `at`.
inline uint16_t le16(const Report& r, std::size_t at) { return uint16_t(r[at] | r[at + 1] << 8); }

// One scripted answer to a read.
struct FakeRead {
    enum Kind { Report, Pend, Fail };
    Kind kind = Report;
    std::vector<uint8_t> bytes; // the report as handed up, report-ID byte first

    static FakeRead report(std::vector<uint8_t> b) { return FakeRead{Report, std::move(b)}; }
    static FakeRead pend() { return FakeRead{Pend, {}}; }
    static FakeRead fail() { return FakeRead{Fail, {}}; }
};

class FakeHidBoard {
public:
    enum class WriteMode { Complete, Pend, Fail };

    explicit FakeHidBoard(qr7::HidDeviceInfo info) : info_(std::move(info)) {}

    qr7::HidDeviceInfo info() const { return info_; }

    // Unplugging makes every handle open on the board fail from then on, also after a re-plug.
    void unplug()
    {
        std::lock_guard<std::mutex> g(m_);
        present_ = false;
        ++generation_;
    }
    void plug()
    {
        std::lock_guard<std::mutex> g(m_);
        present_ = true;
    }
    bool present() const
    {
        std::lock_guard<std::mutex> g(m_);
        return present_;
    }
    // Makes opening for one direction fail (as when another program holds the device).
    void setOpenFails(qr7::HidAccess access, bool fails)
    {
        std::lock_guard<std::mutex> g(m_);
        openFails_[access == qr7::HidAccess::Read ? 0 : 1] = fails;
    }

    // Reads take the script in order. With the script empty the board is silent: reads pend.
    // A Pend entry makes one start or poll answer "pending" before the next entry is used.
    void queueRead(FakeRead r)
    {
        std::lock_guard<std::mutex> g(m_);
        script_.push_back(std::move(r));
    }
    void queueReport(std::vector<uint8_t> bytes) { queueRead(FakeRead::report(std::move(bytes))); }
    // Every read fails at once (an unplugged board that is still listed, a broken pipe).
    void setReadsFail(bool fail)
    {
        std::lock_guard<std::mutex> g(m_);
        readsFail_ = fail;
    }
    std::size_t scriptLeft() const
    {
        std::lock_guard<std::mutex> g(m_);
        return script_.size();
    }

    void setWriteMode(WriteMode mode)
    {
        std::lock_guard<std::mutex> g(m_);
        writeMode_ = mode;
    }
    // What setting an output report answers when it reached the board (true by default).
    void setOutputReportAnswer(bool answer)
    {
        std::lock_guard<std::mutex> g(m_);
        outputReportAnswer_ = answer;
    }
    // A pending write completes at its next poll.
    void completePendingWrite()
    {
        std::lock_guard<std::mutex> g(m_);
        completeWrite_ = true;
    }

    // Reports that reached the board (completed writes and output reports), in order.
    std::vector<std::vector<uint8_t>> written() const
    {
        std::lock_guard<std::mutex> g(m_);
        return written_;
    }
    void clearWritten()
    {
        std::lock_guard<std::mutex> g(m_);
        written_.clear();
    }

    struct Counts {
        int opens = 0, openHandles = 0, readsStarted = 0, readCancels = 0, writesStarted = 0, writeCancels = 0;
    };
    Counts counts() const
    {
        std::lock_guard<std::mutex> g(m_);
        return counts_;
    }

private:
    friend class FakeHidDevice;
    friend class FakeHidBackend;

    // Takes the next read result; fills the device's buffer on a report.
    qr7::HidIo nextRead(uint64_t generation, uint8_t* buffer, std::size_t length, std::size_t* transferred)
    {
        if (generation != generation_ || !present_ || readsFail_) return qr7::HidIo::Failed;
        if (script_.empty()) return qr7::HidIo::Pending;
        FakeRead r = std::move(script_.front());
        script_.pop_front();
        if (r.kind == FakeRead::Pend) return qr7::HidIo::Pending;
        if (r.kind == FakeRead::Fail) return qr7::HidIo::Failed;
        const std::size_t n = std::min(length, r.bytes.size());
        if (buffer != nullptr && n > 0) std::memcpy(buffer, r.bytes.data(), n);
        if (transferred != nullptr) *transferred = n;
        return qr7::HidIo::Done;
    }

    mutable std::mutex m_;
    const qr7::HidDeviceInfo info_;
    bool present_ = true;
    uint64_t generation_ = 0;
    bool openFails_[2] = {false, false};
    std::deque<FakeRead> script_;
    bool readsFail_ = false;
    WriteMode writeMode_ = WriteMode::Complete;
    bool outputReportAnswer_ = true;
    bool completeWrite_ = false;
    std::vector<uint8_t> pendingWrite_;
    std::vector<std::vector<uint8_t>> written_;
    Counts counts_;
};

class FakeHidDevice : public qr7::HidDevice {
public:
    FakeHidDevice(std::shared_ptr<FakeHidBoard> board, uint64_t generation,
                  std::vector<SentReport>& sent)
        : board_(std::move(board)), generation_(generation), sent_(sent)
    {
    }
    ~FakeHidDevice() override
    {
        std::lock_guard<std::mutex> g(board_->m_);
        --board_->counts_.openHandles;
    }

    qr7::HidIo startRead(uint8_t* buffer, std::size_t length, std::size_t* transferred) override
    {
        std::lock_guard<std::mutex> g(board_->m_);
        ++board_->counts_.readsStarted;
        buffer_ = buffer;
        length_ = length;
        return board_->nextRead(generation_, buffer, length, transferred);
    }
    qr7::HidIo pollRead(std::size_t* transferred) override
    {
        std::lock_guard<std::mutex> g(board_->m_);
        return board_->nextRead(generation_, buffer_, length_, transferred);
    }
    void cancelRead() override
    {
        std::lock_guard<std::mutex> g(board_->m_);
        ++board_->counts_.readCancels;
        buffer_ = nullptr;
    }

    qr7::HidIo startWrite(const uint8_t* report, std::size_t length) override
    {
        std::lock_guard<std::mutex> g(board_->m_);
        ++board_->counts_.writesStarted;
        if (generation_ != board_->generation_ || !board_->present_) return qr7::HidIo::Failed;
        switch (board_->writeMode_) {
        case FakeHidBoard::WriteMode::Complete:
            board_->written_.emplace_back(report, report + length);
            return qr7::HidIo::Done;
        case FakeHidBoard::WriteMode::Pend:
            board_->pendingWrite_.assign(report, report + length);
            board_->completeWrite_ = false;
            return qr7::HidIo::Pending;
        case FakeHidBoard::WriteMode::Fail:
            break;
        }
        return qr7::HidIo::Failed;
    }
    qr7::HidIo pollWrite() override
    {
        std::lock_guard<std::mutex> g(board_->m_);
        if (generation_ != board_->generation_ || !board_->present_) return qr7::HidIo::Failed;
        if (!board_->completeWrite_) return qr7::HidIo::Pending;
        board_->completeWrite_ = false;
        board_->written_.push_back(board_->pendingWrite_);
        return qr7::HidIo::Done;
    }
    void cancelWrite() override
    {
        std::lock_guard<std::mutex> g(board_->m_);
        ++board_->counts_.writeCancels;
    }
    bool setOutputReport(const uint8_t* report, std::size_t length) override
    {
        std::lock_guard<std::mutex> g(board_->m_);
        if (generation_ != board_->generation_ || !board_->present_ ||
            board_->writeMode_ == FakeHidBoard::WriteMode::Fail)
            return false;
        board_->written_.emplace_back(report, report + length);
        SentReport sent;
        sent.path = board_->info_.path;
        std::copy_n(report, std::min(length, sent.bytes.size()), sent.bytes.begin());
        sent_.push_back(sent);
        return board_->outputReportAnswer_;
    }

private:
    std::shared_ptr<FakeHidBoard> board_;
    uint64_t generation_;
    std::vector<SentReport>& sent_;
    uint8_t* buffer_ = nullptr;
    std::size_t length_ = 0;
};

// A device that only takes output reports, as the virtual touch device does: reads and
// transfers fail; a subclass says what a sent report does.
class OutputReportDevice : public qr7::HidDevice {
public:
    qr7::HidIo startRead(uint8_t*, std::size_t, std::size_t*) override { return qr7::HidIo::Failed; }
    qr7::HidIo pollRead(std::size_t*) override { return qr7::HidIo::Failed; }
    void cancelRead() override {}
    qr7::HidIo startWrite(const uint8_t*, std::size_t) override { return qr7::HidIo::Failed; }
    qr7::HidIo pollWrite() override { return qr7::HidIo::Failed; }
    void cancelWrite() override {}
};

class FakeHidBackend : public qr7::HidBackend {
public:
    // A device with the given ids and report lengths (report-ID byte included); the path is
    // made up when empty. Boards are listed in the order they were added.
    std::shared_ptr<FakeHidBoard> addBoard(uint16_t vendorId, uint16_t productId, uint16_t inputLength,
                                           uint16_t outputLength, std::string path = {})
    {
        qr7::HidDeviceInfo info;
        std::lock_guard<std::mutex> g(m_);
        info.path = path.empty() ? "/dev/fakehid" + std::to_string(boards_.size()) : std::move(path);
        info.vendorId = vendorId;
        info.productId = productId;
        info.inputReportLength = inputLength;
        info.outputReportLength = outputLength;
        auto board = std::make_shared<FakeHidBoard>(info);
        boards_.push_back(board);
        return board;
    }

    // A device listed with exactly this description.
    std::shared_ptr<FakeHidBoard> addDevice(qr7::HidDeviceInfo info)
    {
        std::lock_guard<std::mutex> g(m_);
        auto board = std::make_shared<FakeHidBoard>(std::move(info));
        boards_.push_back(board);
        return board;
    }

    // The virtual touch device (vendor 0x25C8, product 0x0001, usage page 0xFF00, usage 1,
    // 65-byte output reports) at `path`.
    static qr7::HidDeviceInfo virtualTouch(const std::string& path)
    {
        qr7::HidDeviceInfo info;
        info.path = path;
        info.vendorId = 0x25C8;
        info.productId = 0x0001;
        info.usagePage = 0xFF00;
        info.usage = 0x01;
        info.outputReportLength = 65;
        return info;
    }
    std::shared_ptr<FakeHidBoard> addVirtualTouch(const std::string& path) { return addDevice(virtualTouch(path)); }

    // Every output report that reached a device, in order, and the path of every open that
    // succeeded. Read them only while no other thread uses the backend.
    std::vector<SentReport> sent;
    std::vector<std::string> opened;

    std::vector<qr7::HidDeviceInfo> enumerate() override
    {
        std::lock_guard<std::mutex> g(m_);
        ++enumerations_;
        std::vector<qr7::HidDeviceInfo> list;
        for (const auto& b : boards_) {
            if (b->present()) list.push_back(b->info());
        }
        return list;
    }

    std::unique_ptr<qr7::HidDevice> open(const std::string& path, qr7::HidAccess access) override
    {
        std::lock_guard<std::mutex> g(m_);
        // A path that an unplugged device had may be taken by a device added later (as the
        // kernel hands a free hidraw number to the next device).
        for (const auto& b : boards_) {
            if (b->info().path != path) continue;
            std::lock_guard<std::mutex> bg(b->m_);
            if (!b->present_) continue;
            if (b->openFails_[access == qr7::HidAccess::Read ? 0 : 1]) return nullptr;
            ++b->counts_.opens;
            ++b->counts_.openHandles;
            opened.push_back(path);
            return std::make_unique<FakeHidDevice>(b, b->generation_, sent);
        }
        return nullptr;
    }

    int enumerations() const
    {
        std::lock_guard<std::mutex> g(m_);
        return enumerations_;
    }

private:
    mutable std::mutex m_;
    std::vector<std::shared_ptr<FakeHidBoard>> boards_;
    int enumerations_ = 0;
};

} // namespace qr7test
