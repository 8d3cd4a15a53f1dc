/*
 * Converts two pointers to pair form, smooths them there when the measurement is a valid pair, and
 * converts back. TakePointer and GivePointer translate from and to ImagePeak2D. Update must run
 * before Get, which only reads the smoothed state.
 */
#include "processing/SmartDamp.h"

namespace {
void TakePointer(PtrItem& item, const ImagePeak2D* p)
{
    if (p == nullptr) {
        item.valid = false;
        return;
    }
    item.valid = p->x.valid || p->y.valid;
    item.x = p->x.position;
    item.y = p->y.position;
}

void GivePointer(const PtrItem& item, ImagePeak2D* out)
{
    if (out == nullptr) return;
    out->x.Reset();
    out->y.Reset();
    out->x.valid = item.valid;
    out->x.position = item.x;
    out->y.position = item.y;
}
}  // namespace

void SmartDampInner::Update(const ImagePeak2D* p1, const ImagePeak2D* p2)
{
    TakePointer(measured.a, p1);
    TakePointer(measured.b, p2);
    measured.ToPolar();
    if (measured.pairValid) {
        smoothed.Smooth(measured);
    } else {
        // Copied field by field: assigning the whole object would overwrite the damping
        // percentages, which live in smoothed as settings.
        smoothed.a = measured.a;
        smoothed.b = measured.b;
        smoothed.pairValid = false;
        smoothed.centreX = measured.centreX;
        smoothed.centreY = measured.centreY;
        smoothed.angle = measured.angle;
        smoothed.radius = measured.radius;
    }
    smoothed.FromPolar();
}

void SmartDampInner::Get(ImagePeak2D* out1, ImagePeak2D* out2) const
{
    GivePointer(smoothed.a, out1);
    GivePointer(smoothed.b, out2);
}

SmartDamp::SmartDamp() : inner_(std::make_unique<SmartDampInner>()) {}

SmartDamp::~SmartDamp() = default;
