/*
 * Keeps the last eight states of one output slot in a ring and passes a position on only when the
 * three newest agree. Store comes before Get in a frame, as Get judges whatever was stored last.
 */
#include "processing/Damp.h"

#include <cmath>

namespace {
// Largest movement on either axis, against the middle of the three newest states, that still
// counts as the same pointer at rest.
constexpr float kMaxJump = 0.1f;
}  // namespace

void Damp::Store(const ImagePeak2D* state)
{
    newest_ = (newest_ + 1) % 8;
    history_[newest_].CopyFrom(state);
}

void Damp::Get(ImagePeak2D* out) const
{
    if (out == nullptr) return;
    out->x.Reset();
    out->y.Reset();

    // The middle of the three: with newest_ at 0 this is index 7, and the loop reads 6, 7, 0.
    const ImagePeak2D& r = history_[(newest_ + 7) % 8];
    float sumX = 0.0f;
    float sumY = 0.0f;
    for (int back = 2; back >= 0; --back) {
        const ImagePeak2D& h = history_[(newest_ + 8 - back) % 8];
        // A single empty state leaves out empty, so a lift shows at once.
        if (!h.present() || h.pointerId != r.pointerId) return;
        const float dx = std::fabs(h.x.position - r.x.position);
        const float dy = std::fabs(h.y.position - r.y.position);
        if (dx > kMaxJump || dy > kMaxJump) return;
        sumX = sumX + h.x.position;
        sumY = sumY + h.y.position;
    }
    out->CopyFrom(&r);
    out->x.position = sumX / 3.0f;
    out->y.position = sumY / 3.0f;
}

void Damp::Exchange(Damp& other)
{
    for (int i = 0; i < 8; ++i) {
        const ImagePeak2D kept = history_[i];
        history_[i] = other.history_[i];
        other.history_[i] = kept;
    }
    const int32_t newest = newest_;
    newest_ = other.newest_;
    other.newest_ = newest;
}
