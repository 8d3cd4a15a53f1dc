#include "output/WinVirtualDriver.h"

#include <qr7platform/clock.h>
#include <qr7platform/hid.h>
#include <qr7platform/log.h>

#include "wire/VirtualTouchReport.h"

using qr7wire::kContactBase;
using qr7wire::kContactDown;
using qr7wire::kContactFlags;
using qr7wire::kContactId;
using qr7wire::kContactUp;

WinVirtualDriver::WinVirtualDriver(qr7::HidBackend& backend, qr7::Clock& clock) : backend_(backend), clock_(clock)
{
    report_[qr7wire::kTouchReportIdByte] = qr7wire::kTouchReportId;
    report_[qr7wire::kTouchDataLengthByte] = qr7wire::kTouchDataLength;
    report_[qr7wire::kTouchDataIdByte] = qr7wire::kTouchDataId;
    for (int c = 0; c < 2; ++c) {
        uint8_t* contact = report_ + kContactBase[c];
        contact[kContactFlags] = kContactUp;
        contact[kContactId] = uint8_t(c);
        qr7wire::putLe16(contact + qr7wire::kContactWidth, qr7wire::kContactSize);
        qr7wire::putLe16(contact + qr7wire::kContactHeight, qr7wire::kContactSize);
    }
    report_[qr7wire::kContactCountByte] = 2;  // also when only contact 1 is reported
    search(backend_.enumerate());
}

WinVirtualDriver::~WinVirtualDriver() = default;

void WinVirtualDriver::write(const FrameRecord& frame, bool freeze, bool single)
{
    keepFound();
    const bool firstDown = frame.finger[0].status == 2;
    const bool secondDown = frame.finger[1].status == 2;
    // Which contacts this frame's report shows down (see the three forms below).
    bool down[2] = {firstDown, secondDown};
    if (single) down[1] = false;
    if (freeze) down[1] = firstDown && secondDown;
    assignIdentifiers(frame, down);

    if (freeze) {
        writeFrozen(frame);
    } else if (single) {
        writeContactOne(frame);
    } else {
        writeTwoContacts(frame);
    }
    tellChange();
}

void WinVirtualDriver::assignIdentifiers(const FrameRecord& frame, const bool (&down)[2])
{
    int32_t id[2] = {-1, -1};
    bool wasDown[2] = {false, false};
    for (int e = 0; e < 2; ++e)
        if (pointerOf_[e] >= 0) wasDown[report_[kContactBase[e] + kContactId] & 1] = true;
    // A finger that was down keeps its identifier, wherever it is listed now.
    const auto taken = [&id](int32_t v) { return id[0] == v || id[1] == v; };
    for (int c = 0; c < 2; ++c) {
        if (!down[c]) continue;
        for (int e = 0; e < 2 && id[c] < 0; ++e) {
            const int32_t had = report_[kContactBase[e] + kContactId] & 1;
            if (pointerOf_[e] >= 0 && pointerOf_[e] == frame.finger[c].pointerId && !taken(had)) id[c] = had;
        }
    }
    // A new finger takes a free identifier, one that was not down a report ago if it can (so a
    // contact that lifts now is not continued by the new one).
    for (int c = 0; c < 2; ++c) {
        if (!down[c] || id[c] >= 0) continue;
        for (int32_t v = 0; v < 2 && id[c] < 0; ++v)
            if (!taken(v) && !wasDown[v]) id[c] = v;
        for (int32_t v = 0; v < 2 && id[c] < 0; ++v)
            if (!taken(v)) id[c] = v;
    }
    // A contact that is up keeps its identifier unless a finger took it.
    for (int c = 0; c < 2; ++c) {
        if (id[c] >= 0) continue;
        const int32_t had = report_[kContactBase[c] + kContactId] & 1;
        id[c] = taken(had) ? 1 - had : had;
    }
    for (int c = 0; c < 2; ++c) {
        report_[kContactBase[c] + kContactId] = uint8_t(id[c]);
        pointerOf_[c] = down[c] ? frame.finger[c].pointerId : -1;
    }
}

void WinVirtualDriver::writeTwoContacts(const FrameRecord& frame)
{
    const FrameFinger& f1 = frame.finger[0];
    const FrameFinger& f2 = frame.finger[1];
    setFlags(0, kContactDown);
    setPosition(0, {f1.X, f1.Y});
    setFlags(1, kContactDown);
    setPosition(1, {f2.X, f2.Y});
    if (f1.status == 2) {
        last_[0] = {f1.X, f1.Y};
        last_[1] = {f2.X, f2.Y};
    } else if (f2.status == 2) {
        last_[1] = {f2.X, f2.Y};
    }
    if (f1.status == 1) {
        // Finger 1 up ends contact 1; contact 2 ends only with its own finger, so a finger
        // that stays while another lands before it is never lifted.
        setFlags(0, kContactUp);
        setPosition(0, last_[0]);
        if (f2.status == 1) {
            setFlags(1, kContactUp);
            setPosition(1, last_[1]);
        }
    } else {
        sendsLeft_ = 2;
    }
    if (f2.status == 1) {
        setFlags(1, kContactUp);
        setPosition(0, last_[0]);
        setPosition(1, last_[1]);
    } else {
        sendsLeft_ = 2;
    }
    if (sendsLeft_ > 0) send();
}

void WinVirtualDriver::writeContactOne(const FrameRecord& frame)
{
    const FrameFinger& f1 = frame.finger[0];
    setFlags(0, kContactDown);
    setPosition(0, {f1.X, f1.Y});
    setFlags(1, kContactUp);
    setPosition(1, {0, 0});
    if (f1.status == 2) {
        last_[0] = {f1.X, f1.Y};
        last_[1] = {0, 0};
    }
    if (f1.status == 1) {
        setFlags(0, kContactUp);
        setFlags(1, kContactUp);
        setPosition(0, last_[0]);
    } else {
        sendsLeft_ = 2;
    }
    if (sendsLeft_ > 0) send();
}

void WinVirtualDriver::writeFrozen(const FrameRecord& frame)
{
    const FrameFinger& f1 = frame.finger[0];
    const FrameFinger& f2 = frame.finger[1];
    setFlags(0, kContactDown);
    setFlags(1, kContactDown);
    if (f1.status == 2) {
        if (first_[0]) {
            last_[0] = {f1.X, f1.Y};
            first_[0] = false;
        }
        setPosition(0, last_[0]);
    }
    if (f2.status == 2) {
        if (first_[1]) {
            last_[1] = {f2.X, f2.Y};
            first_[1] = false;
        }
        setPosition(1, last_[1]);
    }
    if (f1.status == 1) {
        setFlags(0, kContactUp);
        setFlags(1, kContactUp);
        setPosition(0, last_[0]);
        setPosition(1, last_[1]);
        first_[0] = true;
        first_[1] = true;
    } else {
        sendsLeft_ = 2;
    }
    if (sendsLeft_ > 0) {
        if (f2.status == 1) setFlags(1, kContactUp);
        send();
    } else {
        last_[0] = {0, 0};
        last_[1] = {0, 0};
    }
}

void WinVirtualDriver::releaseAll()
{
    if (report_[kContactBase[0] + kContactFlags] == kContactUp &&
        report_[kContactBase[1] + kContactFlags] == kContactUp)
        return;
    setFlags(0, kContactUp);
    setFlags(1, kContactUp);
    pointerOf_[0] = -1;
    pointerOf_[1] = -1;
    send();
    sendsLeft_ = 0;
}

void WinVirtualDriver::setFlags(int contact, uint8_t flags)
{
    report_[kContactBase[contact] + kContactFlags] = flags;
}

void WinVirtualDriver::setPosition(int contact, Point p)
{
    uint8_t* base = report_ + kContactBase[contact];
    qr7wire::putLe16(base + qr7wire::kContactX, uint16_t(uint32_t(p.x) & 0xFFFFu));
    qr7wire::putLe16(base + qr7wire::kContactY, uint16_t(uint32_t(p.y) & 0xFFFFu));
}

void WinVirtualDriver::send()
{
    // A device whose send fails is closed (on Linux its node is gone: the service ended or made
    // a new device); when a search is due the report goes to the device it finds instead.
    if (!deliver() && device_) {
        drop();
        if (due(lastSearch_)) {
            search(backend_.enumerate());
            if (!deliver()) drop();
        }
    }
    --sendsLeft_;
}

bool WinVirtualDriver::deliver() { return device_ && device_->setOutputReport(report_, kReportLength); }

bool WinVirtualDriver::matches(const qr7::HidDeviceInfo& info) const
{
    return info.vendorId == kVendorId && info.productId == kProductId && info.usagePage == kUsagePage &&
           info.usage == kUsage;
}

bool WinVirtualDriver::due(uint32_t since) const { return uint32_t(clock_.tickMs() - since) >= kLookIntervalMs; }

void WinVirtualDriver::keepFound()
{
    if (device_ ? !due(lastCheck_) : !due(lastSearch_)) return;
    searchedInTouchMode_ = true;
    const std::vector<qr7::HidDeviceInfo> list = backend_.enumerate();
    if (device_) {
        lastCheck_ = clock_.tickMs();
        for (const qr7::HidDeviceInfo& info : list)
            if (info.path == path_ && matches(info)) return;
        drop();  // its node went away
        if (!due(lastSearch_)) return;
    }
    search(list);
}

void WinVirtualDriver::search(const std::vector<qr7::HidDeviceInfo>& list)
{
    lastSearch_ = clock_.tickMs();
    lastCheck_ = lastSearch_;
    for (const qr7::HidDeviceInfo& info : list) {
        if (!matches(info)) continue;
        device_ = backend_.open(info.path, qr7::HidAccess::Write);
        if (device_) {
            path_ = info.path;
            ++opens_;
            return;
        }
    }
}

void WinVirtualDriver::drop()
{
    device_.reset();
    if (!path_.empty()) lostPath_ = path_;
    path_.clear();
}

void WinVirtualDriver::tellChange()
{
    if (device_) {
        // A device opened after one was lost (or after none was found) is told; the first is not.
        if (told_ == Told::NoDevice || (told_ == Told::Device && opens_ != toldOpens_))
            qr7::logError("touch mode: virtual touch device found: " + path_);
        told_ = Told::Device;
        toldOpens_ = opens_;
        return;
    }
    if (told_ == Told::NoDevice) return;
    // Only a search in touch mode finding none counts: frames before the settings are read run
    // in the default touch mode even when the settings choose another road.
    if (told_ == Told::Nothing && !searchedInTouchMode_) return;
    if (told_ == Told::Device) {
        qr7::logError("touch mode: the virtual touch device " + lostPath_ +
                      " is gone; touches go nowhere until it is back (looking for it once a second)");
    } else {
        qr7::logError("touch mode: no virtual touch device (HID 25C8:0001) that this user can open; touches go "
                      "nowhere until one appears (looking for it once a second)");
    }
    told_ = Told::NoDevice;
}
