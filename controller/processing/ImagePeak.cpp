/*
 * Copies, blends and compares touch records, the 2D operations building on the 1D ones for each
 * axis. A null source leaves invalid default peaks centred at 0.5. Distances use 1000 for "no
 * match", far above what two positions in 0..1 can reach.
 */
#include "processing/ImagePeak.h"

#include <cmath>

void ImagePeak1D::CopyFrom(const ImagePeak1D* other)
{
    // Runs before the source is read, so other must not be this same record.
    Reset();
    if (other == nullptr) return;
    index = other->index;
    position = other->position;
    height = other->height;
    valid = other->valid;
}

float ImagePeak1D::PeakDistance(const ImagePeak1D* a, const ImagePeak1D* b)
{
    if (a == nullptr || b == nullptr || !a->valid || !b->valid) return 1000.0f;
    return std::fabs(a->position - b->position);
}

void ImagePeak2D::SetFromPeaks(const ImagePeak1D* xPeak, const ImagePeak1D* yPeak)
{
    x.CopyFrom(xPeak);
    y.CopyFrom(yPeak);
}

void ImagePeak2D::CopyFrom(const ImagePeak2D* other)
{
    x.Reset();
    y.Reset();
    if (other == nullptr) return;
    x.CopyFrom(&other->x);
    y.CopyFrom(&other->y);
    pointerId = other->pointerId;
    tag = other->tag;
}

void ImagePeak2D::Blend(const ImagePeak2D* other)
{
    // Saved first because CopyFrom overwrites them. With w = 0.75, an old 0.4 and a new 0.8 give
    // 0.2 + 0.3 = 0.5.
    const float oldX = x.position;
    const float oldY = y.position;
    const int32_t oldId = pointerId;
    const int32_t oldTag = tag;
    const float w = blendWeight;
    CopyFrom(other);
    pointerId = oldId;
    tag = oldTag;
    // The positions are then the default 0.5, not the old ones.
    if (other == nullptr) return;
    // Each product is rounded to float before the sum, as every stored intermediate is.
    const float oneMinusW = 1.0f - w;
    const float newX = other->x.position * oneMinusW;
    const float keepX = w * oldX;
    x.position = newX + keepX;
    const float newY = other->y.position * oneMinusW;
    const float keepY = w * oldY;
    y.position = newY + keepY;
}

float ImagePeak2D::TouchDistance(const ImagePeak2D* a, const ImagePeak2D* b)
{
    if (a == nullptr || b == nullptr) return 1000.0f;
    const float dy = ImagePeak1D::PeakDistance(&a->y, &b->y);
    const float dx = ImagePeak1D::PeakDistance(&a->x, &b->x);
    return dy + dx;
}
