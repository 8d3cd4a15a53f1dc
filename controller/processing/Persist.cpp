/*
 * Pairs incoming touches with up to two live pointers, using records from a fixed pool so nothing
 * is allocated while tracking. A record sits in either the free or the active table, and Acquire
 * and Release move it between them. Track compares the number of present touches with the number
 * of active pointers, then starts, ends or blends pointers to match. Slot order in the active
 * table decides which pointer Output treats as first.
 */
#include "processing/Persist.h"

Persist::Persist()
{
    for (int i = 0; i < kSlots; ++i) {
        free_[i] = &pool_[i];
        active_[i] = nullptr;
    }
}

void Persist::SetBlendWeight(float weight)
{
    for (ImagePeak2D& record : pool_) record.blendWeight = weight;
}

// k counts occupied slots, not slot numbers: with only slot 2 filled, ActiveAt(0) returns that
// record and ActiveAt(1) returns null.
ImagePeak2D* Persist::ActiveAt(int k) const
{
    for (int i = 0; i < kSlots; ++i) {
        if (active_[i] == nullptr) continue;
        if (k == 0) return active_[i];
        --k;
    }
    return nullptr;
}

int Persist::ActiveCount() const
{
    int n = 0;
    for (int i = 0; i < kSlots; ++i)
        if (active_[i] != nullptr) ++n;
    return n;
}

ImagePeak2D* Persist::Acquire()
{
    ImagePeak2D* record = nullptr;
    for (int i = 0; i < kSlots && record == nullptr; ++i) {
        if (free_[i] != nullptr) {
            record = free_[i];
            free_[i] = nullptr;
        }
    }
    if (record == nullptr) return nullptr;

    // A partner that is already tracked fixes the id: the two pointers always differ.
    const ImagePeak2D* partner = ActiveAt(0);
    // The partner was looked up before this insertion; the record may land in a slot ahead of it
    // and would then be found as its own partner.
    for (int i = 0; i < kSlots; ++i) {
        if (active_[i] == nullptr) {
            active_[i] = record;
            break;
        }
    }
    // A partner with id 0 gives the new record 1, a partner with id 1 gives it 0. Without a
    // partner the record keeps the id it already carried.
    if (partner != nullptr) record->pointerId = (~partner->pointerId) & 1;
    return record;
}

void Persist::Release(ImagePeak2D* record)
{
    if (record == nullptr) return;
    for (int i = 0; i < kSlots; ++i) {
        if (active_[i] == record) {
            active_[i] = nullptr;
            break;
        }
    }
    for (int i = 0; i < kSlots; ++i) {
        if (free_[i] == nullptr) {
            free_[i] = record;
            break;
        }
    }
}

// A null record is accepted, so the result of Acquire can be passed straight in.
void Persist::TakeKeepingIdentity(ImagePeak2D* record, const ImagePeak2D* touch)
{
    if (record == nullptr) return;
    const int32_t id = record->pointerId;
    const int32_t tag = record->tag;
    record->CopyFrom(touch);
    record->pointerId = id;
    record->tag = tag;
}

void Persist::Track(const ImagePeak2D* t1, const ImagePeak2D* t2)
{
    const ImagePeak2D* m[2] = {nullptr, nullptr};
    int n = 0;
    if (t1 != nullptr && t1->present()) m[n++] = t1;
    if (t2 != nullptr && t2->present()) m[n++] = t2;
    const int a = ActiveCount();

    if (n > a) {
        if (a == 0) {
            TakeKeepingIdentity(Acquire(), m[0]);
            if (n == 2) TakeKeepingIdentity(Acquire(), m[1]);
        } else {
            ImagePeak2D* e = ActiveAt(0);
            // On a tie the second touch continues the pointer.
            if (ImagePeak2D::TouchDistance(m[0], e) < ImagePeak2D::TouchDistance(m[1], e)) {
                TakeKeepingIdentity(e, m[0]);
                TakeKeepingIdentity(Acquire(), m[1]);
            } else {
                TakeKeepingIdentity(e, m[1]);
                TakeKeepingIdentity(Acquire(), m[0]);
            }
        }
    } else if (n < a) {
        if (n == 0) {
            // After the first release the other pointer, if there is one, becomes number 0;
            // otherwise the second call gets null and does nothing.
            Release(ActiveAt(0));
            Release(ActiveAt(0));
        } else {
            ImagePeak2D* p0 = ActiveAt(0);
            ImagePeak2D* p1 = ActiveAt(1);
            if (ImagePeak2D::TouchDistance(m[0], p0) < ImagePeak2D::TouchDistance(m[0], p1)) {
                Release(p1);
                TakeKeepingIdentity(p0, m[0]);
            } else {
                Release(p0);
                TakeKeepingIdentity(p1, m[0]);
            }
        }
    } else if (n == 1) {
        ActiveAt(0)->Blend(m[0]);
    } else if (n == 2) {
        ImagePeak2D* p0 = ActiveAt(0);
        ImagePeak2D* p1 = ActiveAt(1);
        const float d[4] = {
            ImagePeak2D::TouchDistance(m[0], p0), ImagePeak2D::TouchDistance(m[0], p1),
            ImagePeak2D::TouchDistance(m[1], p0), ImagePeak2D::TouchDistance(m[1], p1)};
        // The single smallest distance picks the pairing, and the other touch takes the pointer
        // left over. With d = {5, 2, 4, 9} best is 1, so m[0] goes to p1 and m[1] to p0.
        int best = 0;
        for (int i = 1; i < 4; ++i)
            if (d[i] < d[best]) best = i;
        if (best == 0 || best == 3) {
            p0->Blend(m[0]);
            p1->Blend(m[1]);
        } else {
            p0->Blend(m[1]);
            p1->Blend(m[0]);
        }
    }
}

void Persist::Output(ImagePeak2D* out1, ImagePeak2D* out2) const
{
    if (out1 != nullptr) out1->CopyFrom(ActiveAt(0));
    if (out2 != nullptr) out2->CopyFrom(ActiveAt(1));
}
