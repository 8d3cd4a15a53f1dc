// Turns touch reports into the kernel's multi-touch protocol B: one slot per contact, keyed by
// the report's contact identifier (so a contact that stays keeps its slot and tracking id
// whichever place of the report lists it), a new tracking id for every touch-down, -1 on the
// lift; the single-touch axes follow the oldest contact and BTN_TOUCH says whether any is down.
// Only changed values are emitted, then one SYN_REPORT per report.
#pragma once
#include <cstdint>

#include "TouchReport.h"

namespace qr7vtouch {

class EventSink {
public:
    virtual ~EventSink() = default;
    virtual void emit(uint16_t type, uint16_t code, int32_t value) = 0;
};

class TouchTranslator {
public:
    static constexpr int kSlots = kMaxContacts;
    static constexpr int32_t kMaxTrackingId = 65535;

    explicit TouchTranslator(EventSink& sink) : sink_(sink) {}

    void apply(const TouchReport& report);
    // Lifts every contact that is down (one frame); nothing when none is.
    void liftAll();

    int contactsDown() const;

private:
    struct Slot {
        bool active = false;
        uint8_t id = 0;
        int32_t trackingId = -1;
        uint32_t age = 0;  // order of touch-down
        uint16_t x = 0;
        uint16_t y = 0;
    };

    void selectSlot(int slot);
    void release(int slot);
    void updateSingleTouch();
    void sync();

    EventSink& sink_;
    Slot slots_[kSlots];
    int currentSlot_ = 0;
    int32_t nextTrackingId_ = 0;
    uint32_t nextAge_ = 0;
    bool touching_ = false;
    bool singleValid_ = false;
    uint16_t singleX_ = 0;
    uint16_t singleY_ = 0;
};

} // namespace qr7vtouch
