// HID devices: enumeration with the ids, report lengths and top-level usage of each device,
// and overlapped-style transfers. A transfer is started, then its result is asked for without
// waiting, or it is cancelled. Every report crosses this interface with its leading report-ID
// byte (0 for unnumbered reports), as Windows hands it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qr7 {

class WakeSignal;

struct HidDeviceInfo {
    std::string path;
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    // Longest report of each kind plus the report-ID byte (what HidP_GetCaps gives).
    uint16_t inputReportLength = 0;
    uint16_t outputReportLength = 0;
    // Usage page and usage of the top-level collection.
    uint16_t usagePage = 0;
    uint16_t usage = 0;
};

enum class HidIo { Done, Pending, Failed };
enum class HidAccess { Read, Write };

class HidDevice {
public:
    virtual ~HidDevice() = default;
    // Starts a read of one input report of exactly `length` bytes into `buffer`, which must
    // stay valid until the read is done or cancelled. Done sets *transferred.
    virtual HidIo startRead(uint8_t* buffer, std::size_t length, std::size_t* transferred) = 0;
    // The result of the pending read, without waiting.
    virtual HidIo pollRead(std::size_t* transferred) = 0;
    virtual void cancelRead() = 0;
    // Blocks until the pending read may have finished, `wake` is raised, or timeoutMs have
    // passed; the caller then asks pollRead. False when this device cannot wait (on a virtual
    // clock, or a backend without a descriptor): the caller polls instead.
    virtual bool waitRead(int timeoutMs, WakeSignal& wake)
    {
        (void)timeoutMs;
        (void)wake;
        return false;
    }
    // Starts a write of one output report; the bytes are copied.
    virtual HidIo startWrite(const uint8_t* report, std::size_t length) = 0;
    // Asks the device to raise `wake` whenever a started write finishes, until the device is
    // destroyed; a caller may then wait (waitRead) while a write is in flight. False when the
    // device cannot (its writes are only seen by asking pollWrite).
    virtual bool wakeOnWriteDone(WakeSignal& wake)
    {
        (void)wake;
        return false;
    }
    // The result of the pending write, without waiting.
    virtual HidIo pollWrite() = 0;
    virtual void cancelWrite() = 0;
    // Sends one output report and waits for the result (the virtual touch device's road).
    virtual bool setOutputReport(const uint8_t* report, std::size_t length) = 0;
};

class HidBackend {
public:
    virtual ~HidBackend() = default;
    // The present HID devices, in a stable order.
    virtual std::vector<HidDeviceInfo> enumerate() = 0;
    // Opens the device for one direction, non-blocking; nullptr on failure.
    virtual std::unique_ptr<HidDevice> open(const std::string& path, HidAccess access) = 0;
};

// The system's HID backend (process-wide): hidraw on Linux, HID.DLL and SETUPAPI.DLL on Windows.
HidBackend& systemHidBackend();

} // namespace qr7
