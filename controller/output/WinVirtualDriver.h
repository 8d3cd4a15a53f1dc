// The virtual HID touch device: found once, when the driver is created, and fed one 65-byte
// output report per frame with a finger down, plus one with the flags cleared after the lift.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "output/FrameRecord.h"

namespace qr7 {
class HidBackend;
class HidDevice;
} // namespace qr7

class WinVirtualDriver {
public:
    static constexpr uint16_t kVendorId = 0x25C8;
    static constexpr uint16_t kProductId = 0x0001;
    static constexpr uint16_t kUsagePage = 0xFF00;
    static constexpr uint16_t kUsage = 0x01;
    static constexpr std::size_t kReportLength = 65;

    // Looks for the device among the backend's HID devices (the first that matches and opens).
    explicit WinVirtualDriver(qr7::HidBackend& backend);
    virtual ~WinVirtualDriver();
    WinVirtualDriver(const WinVirtualDriver&) = delete;
    WinVirtualDriver& operator=(const WinVirtualDriver&) = delete;

    // freeze: hold each contact at its touch-down position ("DisableDragWin7", wins over single);
    // single: report contact 1 only ("Disable2ndWin7"); otherwise two contacts.
    // A contact's identifier follows its finger (the frame's pointer ids), not the place it is
    // listed in: a finger that stays keeps its identifier while the other one lifts or lands.
    void write(const FrameRecord& frame, bool freeze, bool single);
    // When a contact is still down in the report: both contacts up at their positions, sent.
    // The controller's last report when it ends.
    void releaseAll();

    bool deviceValid() const { return device_ != nullptr; }
    const uint8_t* report() const { return report_; }
    int sendsLeft() const { return sendsLeft_; }

private:
    struct Point {
        int32_t x = 0;
        int32_t y = 0;
    };

    // down[c]: contact c is reported down in this frame's report.
    void assignIdentifiers(const FrameRecord& frame, const bool (&down)[2]);
    void writeTwoContacts(const FrameRecord& frame);
    void writeContactOne(const FrameRecord& frame);
    void writeFrozen(const FrameRecord& frame);
    void setFlags(int contact, uint8_t flags);
    void setPosition(int contact, Point p);
    void send();

    std::unique_ptr<qr7::HidDevice> device_;
    uint8_t report_[kReportLength] = {};
    Point last_[2];
    bool first_[2] = {true, true};
    int32_t pointerOf_[2] = {-1, -1};  // pointer id of each contact that was down, else -1
    int sendsLeft_ = 1;
};
