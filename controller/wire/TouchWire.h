// The byte formats in which the controller publishes touches to other local programs: the
// 16-byte finger records of the "mymemory" block and the 20-byte messages of the touch pipe.
// Everything is little-endian whatever the host. The one definition of both: the controller's
// output, QR7Tuio, the brevix client library (which checks its message struct against it) and
// the tests use it.
//
// "mymemory" (100 bytes; only the first 32 are used):
//   offset  0  finger 1's record      offset 16  finger 2's record
// A finger record:
//   +0 int32 frame counter   +4 int32 status (1 up, 2 down, 999 closed)
//   +8 int32 x thousandths   +12 int32 y thousandths
// A pipe message:
//   0 int32 count   4 int32 status   8 float x   12 float y   16 int32 finger (1, 2; 0 closing)
// When the controller ends, finger 1's record becomes {999, 999, 999, 999} (finger 2 keeps
// its last record) and every client gets the closing message {999, 999, 999.0, 999.0, 0}.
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

// Where finger `index`'s record (0: finger 1, 1: finger 2) starts in the block.
constexpr std::size_t fingerRecordOffset(int index) { return kFingerRecordSize * std::size_t(index); }

// Field offsets inside a finger record and inside a pipe message.
constexpr std::size_t kRecordCounter = 0, kRecordStatus = 4, kRecordX = 8, kRecordY = 12;
constexpr std::size_t kPipeCount = 0, kPipeStatus = 4, kPipeX = 8, kPipeY = 12, kPipeFinger = 16;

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
    putLe32(out + kRecordCounter, uint32_t(r.counter));
    putLe32(out + kRecordStatus, uint32_t(r.status));
    putLe32(out + kRecordX, uint32_t(r.x));
    putLe32(out + kRecordY, uint32_t(r.y));
}

inline FingerRecord decodeFingerRecord(const uint8_t in[kFingerRecordSize])
{
    FingerRecord r;
    r.counter = int32_t(getLe32(in + kRecordCounter));
    r.status = int32_t(getLe32(in + kRecordStatus));
    r.x = int32_t(getLe32(in + kRecordX));
    r.y = int32_t(getLe32(in + kRecordY));
    return r;
}

inline void encodePipeMessage(const PipeMessage& m, uint8_t out[kPipeMessageSize])
{
    putLe32(out + kPipeCount, uint32_t(m.count));
    putLe32(out + kPipeStatus, uint32_t(m.status));
    putFloatLe(out + kPipeX, m.x);
    putFloatLe(out + kPipeY, m.y);
    putLe32(out + kPipeFinger, uint32_t(m.finger));
}

inline PipeMessage decodePipeMessage(const uint8_t in[kPipeMessageSize])
{
    PipeMessage m;
    m.count = int32_t(getLe32(in + kPipeCount));
    m.status = int32_t(getLe32(in + kPipeStatus));
    m.x = getFloatLe(in + kPipeX);
    m.y = getFloatLe(in + kPipeY);
    m.finger = int32_t(getLe32(in + kPipeFinger));
    return m;
}

// Finger 1's record and the pipe message that announce the controller's end.
constexpr FingerRecord kClosingRecord{kStatusClosed, kStatusClosed, kStatusClosed, kStatusClosed};
constexpr PipeMessage kClosingMessage{kStatusClosed, kStatusClosed, 999.0f, 999.0f, 0};

// Finger `index`'s record read from / written into a block of at least 32 bytes.
inline FingerRecord readFingerRecord(const uint8_t* block, int index)
{
    return decodeFingerRecord(block + fingerRecordOffset(index));
}

inline void writeFingerRecord(uint8_t* block, int index, const FingerRecord& r)
{
    encodeFingerRecord(r, block + fingerRecordOffset(index));
}

// Finger 1 of a block that carries the controller's closing marker.
inline bool isClosingMarker(const FingerRecord& finger1)
{
    return finger1.status == kStatusClosed && finger1.x == kStatusClosed &&
           finger1.y == kStatusClosed;
}

} // namespace qr7out
