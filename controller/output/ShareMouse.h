// The output hub: at the end of every frame it takes the two calibrated touches, drops those
// outside the active area, clamps, filters and edge-stretches them, converts them to oriented
// 16-bit device coordinates and sends them on the road the mode word chooses: the virtual touch
// device, or the shared block and the touch pipe.
#pragma once
#include <cstdint>

#include "output/FrameRecord.h"
#include "output/OutputFilters.h"
#include "wire/TouchWire.h"
#include "output/WinVirtualDriver.h"
#include "processing/FrameSinks.h"
#include "processing/ImagePeak.h"

class Global_Data;
class ShareMouseCommon;
namespace qr7 {
class Clock;
class HidBackend;
} // namespace qr7

class ShareMouse : public TouchOutput {
public:
    // jitter1/jitter2/edge/global/common must outlive the hub. common: the publisher of the
    // records (the block "mymemory" and the pipe); hid and clock: where and when the virtual
    // touch device is looked for.
    ShareMouse(OutputJitter& jitter1, OutputJitter& jitter2, OutputEdgeStretch& edge,
               qr7::HidBackend& hid, qr7::Clock& clock, Global_Data& global, ShareMouseCommon& common);
    ~ShareMouse() override;
    ShareMouse(const ShareMouse&) = delete;
    ShareMouse& operator=(const ShareMouse&) = delete;

    // One frame. left/right/top/bottom: the active area (slider values / 100); a touch counts
    // only strictly inside it. The caller's touches are not changed.
    void output(const ImagePeak2D& touch1, const ImagePeak2D& touch2, float left, float right,
                float top, float bottom, bool disableSecondTouchJitter) override;

    // The end of touch output (the controller ends): in touch mode, a last device report with
    // both contacts up if any contact is still down; the block and the pipe get the closing
    // marker instead.
    void releaseDevice();

    // v × 65535 truncated; M: the mirrored form, whose low 16 bits are 65536 − S(v) (65535 at 0).
    static int32_t S(float v);
    static int32_t M(float v);
    // v × 1000 truncated.
    static int32_t thousandths(float v);

    const FrameRecord& frameRecord() const { return frame_; }
    // For tests: both fingers' frame counters, as if that many frames had been seen.
    void setFrameCountersForTest(int32_t counter)
    {
        frame_.finger[0].counter = counter;
        frame_.finger[1].counter = counter;
    }
    // k = 0 for finger 1, 1 for finger 2: the values of the last published frame.
    const qr7out::FingerRecord& publishedRecord(int k) const { return published_[k]; }
    const qr7out::PipeMessage& pipeValues(int k) const { return pipeValues_[k]; }
    // The touches as they left the last call (after area test, clamping, filters, stretch).
    const ImagePeak2D& finalTouch(int k) const { return touch_[k]; }
    WinVirtualDriver& driver() { return driver_; }

private:
    void publish();

    OutputJitter& jitter1_;
    OutputJitter& jitter2_;
    OutputEdgeStretch& edge_;
    Global_Data& global_;
    ShareMouseCommon& common_;
    WinVirtualDriver driver_;
    FrameRecord frame_;
    ImagePeak2D touch_[2];
    qr7out::FingerRecord published_[2];
    qr7out::PipeMessage pipeValues_[2];
};
