// The records in which a touch travels from peak detection through tracking, calibration and
// output.
//
// "Absent" in the operations below means no record at all (a null pointer): the tracker hands
// out "nothing" for a pointer slot it does not use. A record that exists but has no valid peak is
// still copied field by field; whether it counts as a touch is asked with present().
#pragma once
#include <cstdint>

class ImagePeak1D {
public:
    virtual ~ImagePeak1D() = default;

    // Defaults, then the other's index, position, height and valid flag if it exists.
    void CopyFrom(const ImagePeak1D* other);
    // |a.position − b.position| when both exist and are valid; otherwise 1000.
    static float PeakDistance(const ImagePeak1D* a, const ImagePeak1D* b);
    void Reset() { *this = ImagePeak1D(); }

    int32_t index = 0;
    float position = 0.5f;
    float height = 0.0f;
    bool valid = false;
};

class ImagePeak2D {
public:
    virtual ~ImagePeak2D() = default;

    // x and y copied from the peaks (defaults for an absent one); id, tag and weight unchanged.
    void SetFromPeaks(const ImagePeak1D* xPeak, const ImagePeak1D* yPeak);
    // x and y reset; if other exists, x, y, pointer id and tag copied from it (blend weight and
    // reserved stay).
    void CopyFrom(const ImagePeak2D* other);
    // Takes other's peaks but keeps own id and tag and moves the positions only part of the way:
    // position := other × (1 − w) + w × old.
    void Blend(const ImagePeak2D* other);
    // 1000 when either is absent; otherwise the sum of both axes' peak distances (so at least
    // 1000 when any axis peak is not valid).
    static float TouchDistance(const ImagePeak2D* a, const ImagePeak2D* b);

    // A touch is present when either axis peak is valid.
    bool present() const { return x.valid || y.valid; }

    ImagePeak1D x;
    ImagePeak1D y;
    int32_t pointerId = 0;
    int32_t tag = 0;
    float blendWeight = 0.5f;
    int32_t reserved = 0;
};

class ImagePeak1DGroup {
public:
    virtual ~ImagePeak1DGroup() = default;
    ImagePeak1D& operator[](int i) { return peaks[i]; }
    const ImagePeak1D& operator[](int i) const { return peaks[i]; }

    ImagePeak1D peaks[64];
};
