// The virtual HID touch device: fed one 65-byte output report per frame with a finger down,
// plus one with the flags cleared after the lift. Looked for when the driver is created and,
// in touch mode, kept found: a device whose send fails or whose node is no longer listed is
// closed, and a device is looked for again at most once a second, so one that appears later
// (its service restarted or started late) is used without a restart of the controller. While
// touch mode has no device the message log says so, once per change (from the first search in
// touch mode on, so a run whose settings choose another road is not told of a device it never
// needs).
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "output/FrameRecord.h"
#include "wire/VirtualTouchReport.h"

namespace qr7 {
class Clock;
class HidBackend;
class HidDevice;
struct HidDeviceInfo;
} // namespace qr7

class WinVirtualDriver {
public:
    static constexpr uint16_t kVendorId = qr7wire::kVirtualTouchVendorId;
    static constexpr uint16_t kProductId = qr7wire::kVirtualTouchProductId;
    static constexpr uint16_t kUsagePage = qr7wire::kVirtualTouchUsagePage;
    static constexpr uint16_t kUsage = qr7wire::kVirtualTouchUsage;
    static constexpr std::size_t kReportLength = qr7wire::kTouchReportLength;
    // The least time between two searches for the device, and between two checks that the open
    // device is still listed.
    static constexpr uint32_t kLookIntervalMs = 1000;

    // Looks for the device among the backend's HID devices (the first that matches and opens).
    // clock: times the searches and checks.
    WinVirtualDriver(qr7::HidBackend& backend, qr7::Clock& clock);
    virtual ~WinVirtualDriver();
    WinVirtualDriver(const WinVirtualDriver&) = delete;
    WinVirtualDriver& operator=(const WinVirtualDriver&) = delete;

    // freeze: hold each contact at its touch-down position ("DisableDragWin7", wins over single);
    // single: report contact 1 only ("Disable2ndWin7"); otherwise two contacts. Called in touch
    // mode only: it also keeps the device found.
    // A contact's identifier follows its finger (the frame's pointer ids), not the place it is
    // listed in: a finger that stays keeps its identifier while the other one lifts or lands.
    void write(const FrameRecord& frame, bool freeze, bool single);
    // When a contact is still down in the report: both contacts up at their positions, sent.
    // The controller's last report when it ends.
    void releaseAll();

    bool deviceValid() const { return device_ != nullptr; }
    // The path of the open device; empty when none is open.
    const std::string& devicePath() const { return path_; }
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
    bool deliver();

    bool matches(const qr7::HidDeviceInfo& info) const;
    // At least a look interval has passed since `since`.
    bool due(uint32_t since) const;
    // Once a second: the open device is closed when its node is no longer listed; with none
    // open, a search (at most once a second).
    void keepFound();
    // Opens the first matching device of the list that opens.
    void search(const std::vector<qr7::HidDeviceInfo>& list);
    void drop();
    // Tells the message log when touch mode loses or finds its device.
    void tellChange();

    qr7::HidBackend& backend_;
    qr7::Clock& clock_;
    std::unique_ptr<qr7::HidDevice> device_;
    std::string path_;
    std::string lostPath_;  // the last device closed
    uint32_t lastSearch_ = 0;  // the last search for a device
    uint32_t lastCheck_ = 0;   // the last check that the open device is still listed
    uint32_t opens_ = 0;  // devices opened so far
    enum class Told { Nothing, NoDevice, Device };
    Told told_ = Told::Nothing;
    bool searchedInTouchMode_ = false;  // a search or check came from write()
    uint32_t toldOpens_ = 0;
    uint8_t report_[kReportLength] = {};
    Point last_[2];
    bool first_[2] = {true, true};
    int32_t pointerOf_[2] = {-1, -1};  // pointer id of each contact that was down, else -1
    int sendsLeft_ = 1;
};
