// The touch screen the desktop sees: a uinput device with INPUT_PROP_DIRECT, two multi-touch
// slots with tracking ids and positions over 0..65535, the single-touch axes and BTN_TOUCH.
// Events are gathered per frame and written together at SYN_REPORT.
#pragma once
#include <linux/input.h>

#include <cstddef>
#include <string>

#include "TouchTranslator.h"

namespace qr7vtouch {

class UinputTouchScreen : public EventSink {
public:
    static constexpr int kAxisMax = 65535;
    static constexpr std::size_t kFrameCapacity = 32;

    UinputTouchScreen() = default;
    ~UinputTouchScreen() override;
    UinputTouchScreen(const UinputTouchScreen&) = delete;
    UinputTouchScreen& operator=(const UinputTouchScreen&) = delete;

    // False with the errno in *error and the failing step in *step ("open", "setup", "create").
    bool create(const std::string& uinputPath, const std::string& name, int* error, const char** step = nullptr);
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
