/*
 * Compares each report with the slots kept from earlier ones and emits the difference as input
 * events. A frame runs in a fixed order: lifts, then landings and moves, then the single-touch
 * values, then SYN_REPORT. The slot table, the selected slot and the last single-touch values
 * mirror what the sink has been told, so they change only together with an emit.
 */
#include "TouchTranslator.h"

#include <linux/input-event-codes.h>

namespace qr7vtouch {

void TouchTranslator::apply(const TouchReport& report)
{
    // Lifts first, so a slot freed by a lifted contact can take a new one in the same frame.
    for (int s = 0; s < kSlots; ++s) {
        if (!slots_[s].active) continue;
        bool stays = false;
        for (const ReportContact& c : report.contact) stays = stays || (c.down && c.id == slots_[s].id);
        if (!stays) release(s);
    }
    for (const ReportContact& c : report.contact) {
        if (!c.down) continue;
        int slot = -1;
        // A contact already down keeps its slot; only when no slot holds its id does the next loop
        // take the first free one.
        for (int s = 0; s < kSlots && slot < 0; ++s)
            if (slots_[s].active && slots_[s].id == c.id) slot = s;
        const bool landing = slot < 0;
        for (int s = 0; s < kSlots && slot < 0; ++s)
            if (!slots_[s].active) slot = s;
        if (slot < 0) continue;  // cannot happen: ids are distinct and there are as many slots as contacts
        Slot& sl = slots_[slot];
        if (landing) {
            selectSlot(slot);
            sl.active = true;
            sl.id = c.id;
            sl.age = nextAge_++;
            sl.trackingId = nextTrackingId_;
            // Ids run from 0 to 65535 and then start at 0 again, so they never reach -1, which
            // means a lift.
            nextTrackingId_ = nextTrackingId_ >= kMaxTrackingId ? 0 : nextTrackingId_ + 1;
            sink_.emit(EV_ABS, ABS_MT_TRACKING_ID, sl.trackingId);
        }
        // A landing sends both positions even if they equal those the slot's previous contact left
        // behind; a contact that stays sends only what moved.
        if (landing || sl.x != c.x) {
            selectSlot(slot);
            sink_.emit(EV_ABS, ABS_MT_POSITION_X, c.x);
        }
        if (landing || sl.y != c.y) {
            selectSlot(slot);
            sink_.emit(EV_ABS, ABS_MT_POSITION_Y, c.y);
        }
        sl.x = c.x;
        sl.y = c.y;
    }
    sync();
}

void TouchTranslator::liftAll()
{
    if (contactsDown() == 0) return;
    for (int s = 0; s < kSlots; ++s)
        if (slots_[s].active) release(s);
    sync();
}

int TouchTranslator::contactsDown() const
{
    int n = 0;
    for (const Slot& s : slots_) n += s.active ? 1 : 0;
    return n;
}

void TouchTranslator::selectSlot(int slot)
{
    // The receiver applies ABS_MT values to the slot last selected, so the selection is repeated
    // only when it changes. Both sides start at slot 0.
    if (slot == currentSlot_) return;
    currentSlot_ = slot;
    sink_.emit(EV_ABS, ABS_MT_SLOT, slot);
}

void TouchTranslator::release(int slot)
{
    selectSlot(slot);
    sink_.emit(EV_ABS, ABS_MT_TRACKING_ID, -1);
    slots_[slot].active = false;
    slots_[slot].trackingId = -1;
}

void TouchTranslator::updateSingleTouch()
{
    const Slot* oldest = nullptr;
    // The lowest age landed first. If contacts of ages 4 and 5 are down and 4 lifts, the
    // single-touch position jumps to 5 while BTN_TOUCH stays 1.
    for (const Slot& s : slots_)
        if (s.active && (oldest == nullptr || s.age < oldest->age)) oldest = &s;
    const bool touching = oldest != nullptr;
    if (touching) {
        if (!singleValid_ || oldest->x != singleX_) sink_.emit(EV_ABS, ABS_X, oldest->x);
        if (!singleValid_ || oldest->y != singleY_) sink_.emit(EV_ABS, ABS_Y, oldest->y);
        singleX_ = oldest->x;
        singleY_ = oldest->y;
        singleValid_ = true;
    }
    if (touching != touching_) sink_.emit(EV_KEY, BTN_TOUCH, touching ? 1 : 0);
    touching_ = touching;
}

void TouchTranslator::sync()
{
    // Must precede SYN_REPORT, or the single-touch values would fall into the next frame.
    updateSingleTouch();
    sink_.emit(EV_SYN, SYN_REPORT, 0);
}

} // namespace qr7vtouch
