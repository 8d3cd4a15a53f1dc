#include "output/ShareMouse.h"

#include "global/Global_Data.h"
#include "output/ShareMouseCommon.h"

namespace {
// Into 0 … 1; a position that is not a number becomes 0 so that the integer conversions that
// follow stay defined.
float clampUnit(float v)
{
    // Every comparison with NaN is false, so the negated test catches it where v <= 0 would let it
    // through.
    if (!(v > 0.0f)) return 0.0f;
    if (v > 1.0f) return 1.0f;
    return v;
}

bool inside(const ImagePeak2D& t, float left, float right, float top, float bottom)
{
    const float x = t.x.position;
    const float y = t.y.position;
    return left < x && x < right && top < y && y < bottom;
}
} // namespace

ShareMouse::ShareMouse(OutputJitter& jitter1, OutputJitter& jitter2, OutputEdgeStretch& edge,
                       qr7::HidBackend& hid, qr7::Clock& clock, Global_Data& global, ShareMouseCommon& common)
    : jitter1_(jitter1), jitter2_(jitter2), edge_(edge), global_(global), common_(common),
      driver_(hid, clock)
{
}

ShareMouse::~ShareMouse() = default;

int32_t ShareMouse::S(float v)
{
    const float scaled = v * 65535.0f;
    return static_cast<int32_t>(scaled);
}

int32_t ShareMouse::M(float v)
{
    const float scaled = -v * 65535.0f;
    const int32_t m = static_cast<int32_t>(scaled);
    // At 0 the mirrored value must be the far edge: -1 has low 16 bits 65535, while a plain 0
    // would land on the opposite edge.
    return m == 0 ? -1 : m;
}

int32_t ShareMouse::thousandths(float v)
{
    const float scaled = v * 1000.0f;
    return static_cast<int32_t>(scaled);
}

void ShareMouse::output(const ImagePeak2D& touch1, const ImagePeak2D& touch2, float left,
                        float right, float top, float bottom, bool disableSecondTouchJitter)
{
    touch_[0] = touch1;
    touch_[1] = touch2;

    for (ImagePeak2D& t : touch_) {
        // Only the valid flags are cleared; the position stays and is still clamped and converted
        // below.
        if (!inside(t, left, right, top, bottom)) {
            t.x.valid = false;
            t.y.valid = false;
        }
    }

    const int orientation = global_.orientation();

    for (int k = 0; k < 2; ++k) {
        FrameFinger& f = frame_.finger[k];
        // Wraps from 2^31-1 to -2^31 after months of frames: defined arithmetic on the unsigned
        // form, the same 32 bits on the wire as a plain two's complement increment.
        f.counter = static_cast<int32_t>(static_cast<uint32_t>(f.counter) + 1u);
        f.status = touch_[k].present() ? qr7out::kStatusDown : qr7out::kStatusUp;
        f.pointerId = touch_[k].pointerId;
        touch_[k].x.position = clampUnit(touch_[k].x.position);
        touch_[k].y.position = clampUnit(touch_[k].y.position);
    }

    if (jitter1_.Boundary() != 0) {
        jitter1_.Filter(touch_[0]);
        if (!disableSecondTouchJitter) jitter2_.Filter(touch_[1]);
    }
    if (edge_.enabled()) edge_.apply(touch_[0]);

    for (int k = 0; k < 2; ++k) {
        const float x = touch_[k].x.position;
        const float y = touch_[k].y.position;
        FrameFinger& f = frame_.finger[k];
        // With orientation 1, a touch at x 0.25, y 0.5 gives X = 32767 and Y = -16383, whose low
        // 16 bits are 49153.
        switch (orientation) {
        case 0: f.X = S(x); f.Y = S(y); break;
        case 1: f.X = S(y); f.Y = M(x); break;
        case 2: f.X = M(x); f.Y = M(y); break;
        case 3: f.X = M(y); f.Y = S(x); break;
        default: return;  // an unknown rotation sends nothing on either road
        }
    }

    // The counters have already advanced, so after a suspension the next frame sent shows a jump
    // in its count.
    if (global_.outputSuspended()) return;
    global_.refreshMode();

    const int32_t mode = global_.mode();
    if (mode & Global_Data::Win7Touch) {
        driver_.write(frame_, (mode & Global_Data::DisableDragWin7) != 0,
                      (mode & Global_Data::Disable2ndWin7) != 0);
    } else {
        publish();
    }
}

void ShareMouse::releaseDevice()
{
    if ((global_.mode() & Global_Data::Win7Touch) != 0) driver_.releaseAll();
}

void ShareMouse::publish()
{
    // Reads touch_ rather than the frame's X and Y, so block and pipe carry unrotated positions: x
    // 0.5 becomes 500 in the record and 32767.0 in the message.
    for (int k = 0; k < 2; ++k) {
        const FrameFinger& f = frame_.finger[k];
        const float x = touch_[k].x.position;
        const float y = touch_[k].y.position;
        published_[k] = {f.counter, f.status, thousandths(x), thousandths(y)};
        pipeValues_[k] = {f.counter, f.status, static_cast<float>(S(x)), static_cast<float>(S(y)),
                          k + 1};
    }
    for (int k = 0; k < 2; ++k) {
        const qr7out::FingerRecord& r = published_[k];
        const int32_t record[4] = {r.counter, r.status, r.x, r.y};
        const qr7out::PipeMessage& m = pipeValues_[k];
        common_.writeRecord(k, record, m.count, m.status, m.x, m.y, m.finger);
    }
}
