// The output hub bound to the real jitter filters and edge stretch, as the main panel (or the
// headless front end) creates it: the one adapter of each filter interface.
#pragma once
#include "calibration/Edge_Stretch.h"
#include "global/Global_Data.h"
#include "output/OutputFilters.h"
#include "output/ShareMouse.h"
#include "output/JitterData.h"

class JitterDataOutput final : public OutputJitter {
public:
    explicit JitterDataOutput(JitterData& jitter) : jitter_(jitter) {}
    int32_t Boundary() const override { return jitter_.Boundary(); }
    void Filter(ImagePeak2D& touch) override { jitter_.Filter(touch); }

private:
    JitterData& jitter_;
};

class EdgeStretchOutput final : public OutputEdgeStretch {
public:
    explicit EdgeStretchOutput(Edge_Stretch& stretch) : stretch_(stretch) {}
    bool enabled() const override { return stretch_.enabled != 0; }
    void apply(ImagePeak2D& touch) override { stretch_.apply(touch); }

private:
    Edge_Stretch& stretch_;
};

// The hub with the two jitter filters it owns; the settings load and save reach the filters
// through jitter1() and jitter2().
class ShareMouseAssembly {
public:
    // hid, clock: where and when the virtual touch device is sought; common: the publisher;
    // global, stretch: the process-wide state and edge stretch the hub and its filters work with.
    ShareMouseAssembly(qr7::HidBackend& hid, qr7::Clock& clock, ShareMouseCommon& common, Global_Data& global,
                       Edge_Stretch& stretch)
        : jitter1_(global), jitter2_(global), jitterOut1_(jitter1_), jitterOut2_(jitter2_), edgeOut_(stretch),
          hub_(jitterOut1_, jitterOut2_, edgeOut_, hid, clock, global, common)
    {
    }
    virtual ~ShareMouseAssembly() = default;
    ShareMouseAssembly(const ShareMouseAssembly&) = delete;
    ShareMouseAssembly& operator=(const ShareMouseAssembly&) = delete;

    ShareMouse& hub() { return hub_; }
    JitterData& jitter1() { return jitter1_; }
    JitterData& jitter2() { return jitter2_; }

private:
    JitterData jitter1_;
    JitterData jitter2_;
    JitterDataOutput jitterOut1_;
    JitterDataOutput jitterOut2_;
    EdgeStretchOutput edgeOut_;
    ShareMouse hub_;
};
