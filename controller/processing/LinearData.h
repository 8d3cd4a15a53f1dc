// One scan line of at most 64 samples and its element-wise operations, and a group of 64 lines
// (one per grid row or column). Every stage of the touch processing works on these.
#pragma once
#include <cstdint>

class GraphLock;

class LinearData {
public:
    static constexpr int32_t kCapacity = 64;

    // An empty line; fetches the process-wide graph buffer and lock (creating them first time).
    LinearData();
    virtual ~LinearData() = default;

    // count := 0; the values stay as they are.
    void Empty() { count = 0; }
    // count := n clamped to 0..64, values[i] := scale × src[i]. Nothing when src is null.
    void SetScaled(int32_t n, const float* src, float scale);
    // values[start + k] := scale × src[k] for k = 0..n−1 where start + k lies inside the line;
    // count is unchanged. Nothing when src is null.
    void SetWindow(int32_t start, int32_t n, const float* src, float scale);
    void CopyFrom(const LinearData& other);
    // values := a − b over a's count; publishes the result to the graph buffer when the graph
    // lock's axis names a half (under the graph mutex, waiting at most 1000 ms).
    void Difference(const LinearData& a, const LinearData& b);
    // Copies into an empty line, adds element-wise otherwise (count := other's).
    void Accumulate(const LinearData& other);
    void Scale(float factor);
    // Baseline update from an averaged difference: falls by 0.1 of a negative value, rises by
    // only 0.001 of a positive one, so a resting finger is absorbed slowly.
    void AdjustBaseline(const LinearData& other);
    // Moves each sample toward a raw line: 0.1 of the way down, 0.01 of the way up.
    void Follow(const LinearData& other);
    // Smallest sample of start..start+n−1 that lies inside the line; 0 when none does.
    float WindowMinimum(int32_t start, int32_t n) const;
    // Every sample outside start..start+n−1 := value.
    void FillOutside(int32_t start, int32_t n, float value);
    // other minus the mean of its two smallest samples.
    void RemoveFloor(const LinearData& other);
    // The mean of other's two largest samples minus other: dips become peaks.
    void InvertFromTop(const LinearData& other);

    int32_t count = 0;
    float values[kCapacity] = {};

private:
    float* graphBuffer_;
    GraphLock* graphLock_;
};

class LinearDataGroup {
public:
    static constexpr int32_t kLines = 64;
    virtual ~LinearDataGroup() = default;

    LinearData& operator[](int32_t i) { return lines[i]; }
    const LinearData& operator[](int32_t i) const { return lines[i]; }

    LinearData lines[kLines];
};
