// The byte formats in which the controller publishes touches to other local programs: the
// 16-byte finger records of the "mymemory" block and the 20-byte messages of the touch pipe.
// Everything is little-endian whatever the host.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qr7out {

constexpr std::size_t kTouchBlockSize = 100;     // "mymemory"
constexpr std::size_t kFingerRecordSize = 16;    // {counter, status, x, y} per finger
constexpr std::size_t kPipeMessageSize = 20;     // one pipe message

constexpr int32_t kStatusUp = 1;
constexpr int32_t kStatusDown = 2;
constexpr int32_t kStatusClosed = 999;

// {frame counter, status, x thousandths, y thousandths}
struct FingerRecord {
    int32_t counter = 0;
    int32_t status = 0;
    int32_t x = 0;
    int32_t y = 0;
};

// The values of one pipe message.
struct PipeMessage {
    int32_t count = 0;
    int32_t status = 0;
    float x = 0.0f;
    float y = 0.0f;
    int32_t finger = 0;
};

inline void putLe32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

inline uint32_t getLe32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline void putFloatLe(uint8_t* p, float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    putLe32(p, bits);
}

inline float getFloatLe(const uint8_t* p)
{
    const uint32_t bits = getLe32(p);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

inline void encodeFingerRecord(const FingerRecord& r, uint8_t out[kFingerRecordSize])
{
    putLe32(out + 0, uint32_t(r.counter));
    putLe32(out + 4, uint32_t(r.status));
    putLe32(out + 8, uint32_t(r.x));
    putLe32(out + 12, uint32_t(r.y));
}

inline FingerRecord decodeFingerRecord(const uint8_t in[kFingerRecordSize])
{
    FingerRecord r;
    r.counter = int32_t(getLe32(in + 0));
    r.status = int32_t(getLe32(in + 4));
    r.x = int32_t(getLe32(in + 8));
    r.y = int32_t(getLe32(in + 12));
    return r;
}

inline void encodePipeMessage(const PipeMessage& m, uint8_t out[kPipeMessageSize])
{
    putLe32(out + 0, uint32_t(m.count));
    putLe32(out + 4, uint32_t(m.status));
    putFloatLe(out + 8, m.x);
    putFloatLe(out + 12, m.y);
    putLe32(out + 16, uint32_t(m.finger));
}

inline PipeMessage decodePipeMessage(const uint8_t in[kPipeMessageSize])
{
    PipeMessage m;
    m.count = int32_t(getLe32(in + 0));
    m.status = int32_t(getLe32(in + 4));
    m.x = getFloatLe(in + 8);
    m.y = getFloatLe(in + 12);
    m.finger = int32_t(getLe32(in + 16));
    return m;
}

// Finger 1 of a block that carries the controller's closing marker.
inline bool isClosingMarker(const FingerRecord& finger1)
{
    return finger1.status == kStatusClosed && finger1.x == kStatusClosed &&
           finger1.y == kStatusClosed;
}

} // namespace qr7out
