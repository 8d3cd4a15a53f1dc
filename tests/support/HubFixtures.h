// Small stand-ins for the output hub: touches at a position, and filters that do nothing (the
// output tests and every other test that builds a hub use these).
#pragma once
#include "output/OutputFilters.h"
#include "processing/ImagePeak.h"

#include "TouchFixtures.h"

namespace outtest {

using qr7test::touchAt;

class NullFilter : public OutputJitter {
public:
    int32_t Boundary() const override { return 0; }
    void Filter(ImagePeak2D&) override {}
};

class NoStretch : public OutputEdgeStretch {
public:
    bool enabled() const override { return false; }
    void apply(ImagePeak2D&) override {}
};

} // namespace outtest
