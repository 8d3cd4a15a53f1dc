// The touch screen the desktop sees: a uinput device with INPUT_PROP_DIRECT, two multi-touch
// slots with tracking ids and positions over 0..65535, the single-touch axes and BTN_TOUCH.
// The position axes carry a resolution (units per millimetre) from the screen's size, so the
// desktop knows how large the touch screen is. Events are gathered per frame and written
// together at SYN_REPORT.
#pragma once
#include <linux/input.h>

#include <cstddef>
#include <string>

#include "TouchTranslator.h"

namespace qr7vtouch {

struct TouchScreenShape {
    // Without better knowledge: a 23.8-inch 16:9 monitor, the most common desktop size.
    static constexpr int kDefaultWidthMm = 527;
    static constexpr int kDefaultHeightMm = 296;

    std::string name;
    std::string phys;  // where it sits, for udev rules and desktop settings
    int widthMm = kDefaultWidthMm;
    int heightMm = kDefaultHeightMm;
};

// Units per millimetre of a 0..65535 axis over `mm` millimetres, rounded, at least 1.
int axisResolution(int mm);
// "WIDTHxHEIGHT" in whole millimetres, each 1..10000; false for anything else.
bool parseScreenSize(const std::string& text, int* widthMm, int* heightMm);

class UinputTouchScreen : public EventSink {
public:
    static constexpr int kAxisMax = 65535;
    static constexpr std::size_t kFrameCapacity = 32;

    UinputTouchScreen() = default;
    ~UinputTouchScreen() override;
    UinputTouchScreen(const UinputTouchScreen&) = delete;
    UinputTouchScreen& operator=(const UinputTouchScreen&) = delete;

    // False with the errno in *error and the failing step in *step ("open", "setup", "create").
    bool create(const std::string& uinputPath, const TouchScreenShape& shape, int* error, const char** step = nullptr);
    void destroy();

    void emit(uint16_t type, uint16_t code, int32_t value) override;
    // Frames the kernel refused (the desktop then misses them; they are not retried).
    unsigned long failedWrites() const { return failedWrites_; }

private:
    bool flush();

    int fd_ = -1;
    input_event frame_[kFrameCapacity] = {};
    std::size_t pending_ = 0;
    unsigned long failedWrites_ = 0;
};

} // namespace qr7vtouch
