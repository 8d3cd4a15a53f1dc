#include "UinputTouchScreen.h"

#include <linux/uinput.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace qr7vtouch {
namespace {

bool setupAxis(int fd, uint16_t code, int32_t max, int32_t resolution = 0)
{
    uinput_abs_setup abs;
    std::memset(&abs, 0, sizeof abs);
    abs.code = code;
    abs.absinfo.minimum = 0;
    abs.absinfo.maximum = max;
    abs.absinfo.resolution = resolution;
    return ioctl(fd, UI_SET_ABSBIT, code) == 0 && ioctl(fd, UI_ABS_SETUP, &abs) == 0;
}

constexpr int kMaxScreenMm = 10000;

} // namespace

int axisResolution(int mm)
{
    if (mm <= 0) return 1;
    const int units = UinputTouchScreen::kAxisMax;
    const int resolution = (units + mm / 2) / mm;
    return resolution < 1 ? 1 : resolution;
}

bool parseScreenSize(const std::string& text, int* widthMm, int* heightMm)
{
    int values[2] = {0, 0};
    std::size_t at = 0;
    for (int v = 0; v < 2; ++v) {
        const std::size_t begin = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            values[v] = values[v] * 10 + (text[at] - '0');
            if (values[v] > kMaxScreenMm) return false;
            ++at;
        }
        if (at == begin || values[v] < 1) return false;
        if (v == 0) {
            if (at >= text.size() || text[at] != 'x') return false;
            ++at;
        }
    }
    if (at != text.size()) return false;
    *widthMm = values[0];
    *heightMm = values[1];
    return true;
}

UinputTouchScreen::~UinputTouchScreen() { destroy(); }

bool UinputTouchScreen::create(const std::string& uinputPath, const TouchScreenShape& shape, int* error,
                               const char** step)
{
    destroy();
    const int fd = ::open(uinputPath.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (error) *error = errno;
        if (step) *step = "open";
        return false;
    }
    uinput_setup setup;
    std::memset(&setup, 0, sizeof setup);
    std::strncpy(setup.name, shape.name.c_str(), sizeof setup.name - 1);
    setup.id.bustype = BUS_VIRTUAL;
    setup.id.vendor = 0x25C8;
    setup.id.product = 0x0001;
    setup.id.version = 1;
    const int xResolution = axisResolution(shape.widthMm);
    const int yResolution = axisResolution(shape.heightMm);
    const bool ok = ioctl(fd, UI_SET_EVBIT, EV_SYN) == 0 && ioctl(fd, UI_SET_EVBIT, EV_KEY) == 0 &&
                    ioctl(fd, UI_SET_EVBIT, EV_ABS) == 0 && ioctl(fd, UI_SET_KEYBIT, BTN_TOUCH) == 0 &&
                    ioctl(fd, UI_SET_PROPBIT, INPUT_PROP_DIRECT) == 0 &&
                    setupAxis(fd, ABS_X, kAxisMax, xResolution) && setupAxis(fd, ABS_Y, kAxisMax, yResolution) &&
                    setupAxis(fd, ABS_MT_SLOT, TouchTranslator::kSlots - 1) &&
                    setupAxis(fd, ABS_MT_TRACKING_ID, TouchTranslator::kMaxTrackingId) &&
                    setupAxis(fd, ABS_MT_POSITION_X, kAxisMax, xResolution) &&
                    setupAxis(fd, ABS_MT_POSITION_Y, kAxisMax, yResolution) &&
                    (shape.phys.empty() || ioctl(fd, UI_SET_PHYS, shape.phys.c_str()) == 0) &&
                    ioctl(fd, UI_DEV_SETUP, &setup) == 0;
    if (!ok) {
        if (error) *error = errno;
        if (step) *step = "setup";
        ::close(fd);
        return false;
    }
    if (ioctl(fd, UI_DEV_CREATE) != 0) {
        if (error) *error = errno;
        if (step) *step = "create";
        ::close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

void UinputTouchScreen::destroy()
{
    if (fd_ < 0) return;
    (void)ioctl(fd_, UI_DEV_DESTROY);
    ::close(fd_);
    fd_ = -1;
    // Events of an unfinished frame are dropped, so they cannot lead the first frame of a later
    // device.
    pending_ = 0;
}

// The largest translator frame replaces both contacts: 4 events for the lifts, 8 for the landings,
// 2 single-touch axes and SYN_REPORT, 15 in all against a capacity of 32.
void UinputTouchScreen::emit(uint16_t type, uint16_t code, int32_t value)
{
    // A frame larger than the buffer cannot come from the translator; flush early rather than lose it.
    if (pending_ == kFrameCapacity) flush();
    input_event& ev = frame_[pending_++];
    std::memset(&ev, 0, sizeof ev);
    ev.type = type;
    ev.code = code;
    ev.value = value;
    if (type == EV_SYN && code == SYN_REPORT) flush();
}

bool UinputTouchScreen::flush()
{
    const std::size_t bytes = pending_ * sizeof(input_event);
    // Cleared before the write, so a refused frame is discarded and the next one starts at the
    // front of the buffer.
    pending_ = 0;
    // Without a device the frame vanishes and is not counted in failedWrites_.
    if (fd_ < 0 || bytes == 0) return false;
    for (;;) {
        const ssize_t n = ::write(fd_, frame_, bytes);
        if (n < 0 && errno == EINTR) continue;
        if (n != static_cast<ssize_t>(bytes)) ++failedWrites_;
        return n == static_cast<ssize_t>(bytes);
    }
}

} // namespace qr7vtouch
