// A HID backend that lists scripted devices and records every output report sent to them.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <qr7platform/hid.h>

namespace outtest {

using Report = std::array<uint8_t, 65>;

// One entry for each setOutputReport call. The bytes start as zeros, so a report shorter than 65
// bytes reads as zero-padded.
struct SentReport {
    std::string path;
    Report bytes{};
};

// Tests fill devices and unopenable, then read back opened and sent. Each Device keeps a reference
// to its backend and appends to the shared sent list, so the backend must outlive every device it
// opened.
class FakeHidBackend : public qr7::HidBackend {
public:
    std::vector<qr7::HidDeviceInfo> devices;
    std::set<std::string> unopenable;
    std::vector<std::string> opened;
    std::vector<SentReport> sent;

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

    std::vector<qr7::HidDeviceInfo> enumerate() override { return devices; }

    // A path in unopenable yields null and isn't recorded, though enumerate() can still list it.
    // Opening a path twice records it twice; the access mode is ignored.
    std::unique_ptr<qr7::HidDevice> open(const std::string& path, qr7::HidAccess) override
    {
        if (unopenable.count(path) != 0) return nullptr;
        opened.push_back(path);
        return std::make_unique<Device>(*this, path);
    }

private:
    class Device : public qr7::HidDevice {
    public:
        Device(FakeHidBackend& owner, std::string path) : owner_(owner), path_(std::move(path)) {}
        qr7::HidIo startRead(uint8_t*, std::size_t, std::size_t*) override { return qr7::HidIo::Failed; }
        qr7::HidIo pollRead(std::size_t*) override { return qr7::HidIo::Failed; }
        void cancelRead() override {}
        qr7::HidIo startWrite(const uint8_t*, std::size_t) override { return qr7::HidIo::Failed; }
        qr7::HidIo pollWrite() override { return qr7::HidIo::Failed; }
        void cancelWrite() override {}
        // Records the report before returning false, so a test sees it even though the caller is
        // told it failed. Bytes past 65 are cut off.
        bool setOutputReport(const uint8_t* report, std::size_t length) override
        {
            SentReport s;
            s.path = path_;
            for (std::size_t i = 0; i < length && i < s.bytes.size(); ++i) s.bytes[i] = report[i];
            owner_.sent.push_back(s);
            return false;  // the driver must not care
        }

    private:
        FakeHidBackend& owner_;
        std::string path_;
    };
};

// Low byte first: 0x34 at `at` and 0x12 after it give 0x1234. The index is unchecked, so `at` may
// be 63 at most.
inline uint16_t le16(const Report& r, std::size_t at) { return uint16_t(r[at] | r[at + 1] << 8); }

} // namespace outtest
