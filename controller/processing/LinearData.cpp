#include "processing/LinearData.h"

#include "processing/GraphBuffer.h"

namespace {

int32_t clampCount(int32_t n)
{
    return n < 0 ? 0 : (n > LinearData::kCapacity ? LinearData::kCapacity : n);
}

// Ascending bubble sort of a scratch copy; only the two extreme values are used afterwards.
void sortAscending(float* v, int32_t n)
{
    bool swapped = true;
    while (swapped) {
        swapped = false;
        for (int32_t i = 0; i + 1 < n; ++i) {
            if (v[i + 1] < v[i]) {
                const float t = v[i];
                v[i] = v[i + 1];
                v[i + 1] = t;
                swapped = true;
            }
        }
    }
}

// The two values an ascending stable sort would put first: the smallest, and the one after it
// (the next equal value in line order, else the next larger). One pass instead of the sort;
// false when a value is not a number, whose place in the sort this scan does not follow.
bool twoSmallest(const float* v, int32_t n, float* first, float* second)
{
    float a = v[0];
    float b = 0.0f;
    bool haveB = false;
    if (a != a) return false;
    for (int32_t i = 1; i < n; ++i) {
        const float x = v[i];
        if (x != x) return false;
        if (x < a) {
            b = a;
            a = x;
            haveB = true;
        } else if (!haveB || x < b) {
            b = x;
            haveB = true;
        }
    }
    *first = a;
    *second = b;
    return true;
}

// The two values an ascending stable sort would put last: the largest (its last occurrence in
// line order) and the one before it. False on a value that is not a number.
bool twoLargest(const float* v, int32_t n, float* last, float* beforeLast)
{
    float a = v[0];
    float b = 0.0f;
    bool haveB = false;
    if (a != a) return false;
    for (int32_t i = 1; i < n; ++i) {
        const float x = v[i];
        if (x != x) return false;
        if (!(x < a)) {
            b = a;
            a = x;
            haveB = true;
        } else if (!haveB || !(x < b)) {
            b = x;
            haveB = true;
        }
    }
    *last = a;
    *beforeLast = b;
    return true;
}

} // namespace

LinearData::LinearData() : graphBuffer_(GetGraphBuffer()), graphLock_(&GetGraphLock()) {}

void LinearData::SetScaled(int32_t n, const float* src, float scale)
{
    if (src == nullptr) return;
    count = clampCount(n);
    for (int32_t i = 0; i < count; ++i) values[i] = scale * src[i];
}

void LinearData::SetWindow(int32_t start, int32_t n, const float* src, float scale)
{
    if (src == nullptr) return;
    // Wide arithmetic so that no start or n from outside can overflow.
    const int64_t s = start;
    for (int64_t k = 0; k < n; ++k) {
        const int64_t pos = s + k;
        if (pos >= count) break;
        if (pos < 0) continue;
        values[pos] = scale * src[k];
    }
}

void LinearData::CopyFrom(const LinearData& other)
{
    count = clampCount(other.count);
    for (int32_t i = 0; i < count; ++i) values[i] = other.values[i];
}

void LinearData::Difference(const LinearData& a, const LinearData& b)
{
    count = clampCount(a.count);
    GraphLockScope scope(*graphLock_);  // a time-out does not stop the difference
    const int32_t axis = graphLock_->axis;
    for (int32_t i = 0; i < count; ++i) {
        const float v = a.values[i] - b.values[i];
        values[i] = v;
        if (axis == GraphAxisX) {
            graphBuffer_[i] = 4000.0f * v;
        } else if (axis == GraphAxisY) {
            graphBuffer_[kGraphYOffset + i] = 4000.0f * v;
        }
    }
}

void LinearData::Accumulate(const LinearData& other)
{
    if (count == 0) {
        CopyFrom(other);
        return;
    }
    count = clampCount(other.count);
    for (int32_t i = 0; i < count; ++i) values[i] = values[i] + other.values[i];
}

void LinearData::Scale(float factor)
{
    for (int32_t i = 0; i < count; ++i) values[i] = values[i] * factor;
}

void LinearData::AdjustBaseline(const LinearData& other)
{
    for (int32_t i = 0; i < count; ++i) {
        const float o = other.values[i];
        const float step = o < 0.0f ? o * 0.1f : o * 0.001f;
        values[i] = values[i] + step;
    }
}

void LinearData::Follow(const LinearData& other)
{
    for (int32_t i = 0; i < count; ++i) {
        const float d = other.values[i] - values[i];
        const float step = d < 0.0f ? d * 0.1f : d * 0.01f;
        values[i] = values[i] + step;
    }
}

float LinearData::WindowMinimum(int32_t start, int32_t n) const
{
    if (count <= 0) return 0.0f;
    bool found = false;
    float minimum = 0.0f;
    const int64_t s = start;
    for (int64_t k = 0; k < n; ++k) {
        const int64_t pos = s + k;
        if (pos >= count) break;
        if (pos < 0) continue;
        if (!found || values[pos] < minimum) {
            minimum = values[pos];
            found = true;
        }
    }
    return found ? minimum : 0.0f;
}

void LinearData::FillOutside(int32_t start, int32_t n, float value)
{
    const int64_t end = static_cast<int64_t>(start) + n;
    for (int32_t i = 0; i < count; ++i) {
        if (i < start || i >= end) values[i] = value;
    }
}

void LinearData::RemoveFloor(const LinearData& other)
{
    const int32_t n = clampCount(other.count);
    float floor = 0.0f;
    if (n >= 2) {
        // The mean of the two smallest samples, as the sorted line's first two give it.
        float first = 0.0f, second = 0.0f;
        if (!twoSmallest(other.values, n, &first, &second)) {
            float sorted[kCapacity];
            for (int32_t i = 0; i < n; ++i) sorted[i] = other.values[i];
            sortAscending(sorted, n);
            first = sorted[0];
            second = sorted[1];
        }
        const float sum = first + second;
        floor = sum * 0.5f;
    }
    count = n;
    for (int32_t i = 0; i < n; ++i) values[i] = other.values[i] - floor;
}

void LinearData::InvertFromTop(const LinearData& other)
{
    const int32_t n = clampCount(other.count);
    float top = 0.0f;
    if (n >= 2) {
        // The mean of the two largest samples, as the sorted line's last two give it.
        float last = 0.0f, beforeLast = 0.0f;
        if (!twoLargest(other.values, n, &last, &beforeLast)) {
            float sorted[kCapacity];
            for (int32_t i = 0; i < n; ++i) sorted[i] = other.values[i];
            sortAscending(sorted, n);
            last = sorted[n - 1];
            beforeLast = sorted[n - 2];
        }
        const float sum = last + beforeLast;
        top = sum * 0.5f;
    }
    count = n;
    for (int32_t i = 0; i < n; ++i) values[i] = top - other.values[i];
}
