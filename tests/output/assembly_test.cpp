// The hub with the real jitter filters and edge stretch, as the front ends build it.
#include <gtest/gtest.h>

#include <memory>

#include <qr7platform/clock.h>
#include <qr7platform/shared_memory.h>

#include "FakeHid.h"
#include "TestNames.h"
#include "shell/OutputBindings.h"
#include "output/ShareMouseCommon.h"
#include "wire/TouchWire.h"
#include "HubFixtures.h"

namespace {
using outtest::touchAt;

class output_Assembly : public ::testing::Test {
protected:
    void SetUp() override
    {
        global.setMode(Global_Data::Mouse);
        common = std::make_unique<ShareMouseCommon>(names.names());
        ASSERT_TRUE(common->open());
        block = qr7::SharedMemory::open(names.names().block, qr7out::kTouchBlockSize);
        ASSERT_NE(block, nullptr);
        assembly = std::make_unique<ShareMouseAssembly>(hid, clock, *common, global, stretch);
    }
    void frame(float x1, float x2, bool disableSecond = false)
    {
        assembly->hub().output(touchAt(x1, 0.5f), touchAt(x2, 0.5f), 0.0f, 1.0f, 0.0f, 1.0f,
                               disableSecond);
    }
    int32_t publishedX(int finger) const
    {
        return qr7out::decodeFingerRecord(static_cast<const uint8_t*>(block->data()) + 16 * finger).x;
    }

    Global_Data global;    // the assembly's own mode word
    Edge_Stretch stretch;  // and edge stretch
    outtest::TestNames names{"assembly"};
    qr7test::FakeHidBackend hid;
    qr7::VirtualClock clock;
    std::unique_ptr<ShareMouseCommon> common;
    std::unique_ptr<qr7::SharedMemory> block;
    std::unique_ptr<ShareMouseAssembly> assembly;
};

TEST_F(output_Assembly, JitterHoldsTouchDownUnlessSwitchedOff)
{
    struct Case {
        const char* what;
        int32_t boundary;
        bool disableSecond;
        int32_t finger1, finger2;  // thousandths published for the second frame
    };
    const Case cases[] = {
        {"both held", 8, false, 500, 500},
        {"second touch bypasses", 8, true, 500, 507},
        {"boundary 0 bypasses both", 0, false, 507, 507},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        assembly = std::make_unique<ShareMouseAssembly>(hid, clock, *common, global, stretch);
        assembly->jitter1().SetBoundary(c.boundary);
        assembly->jitter2().SetBoundary(c.boundary);
        frame(0.5f, 0.5f, c.disableSecond);
        frame(0.5075f, 0.5075f, c.disableSecond);
        EXPECT_EQ(publishedX(0), c.finger1);
        EXPECT_EQ(publishedX(1), c.finger2);
    }
}

TEST_F(output_Assembly, EdgeStretchMovesFingerOneOnly)
{
    stretch.enabled = 1;
    frame(0.01f, 0.01f);
    EXPECT_EQ(publishedX(0), 0);   // 0.05 − 0.04 × 1.5 is below 0: clamped
    EXPECT_EQ(publishedX(1), 10);  // never stretched
    // Same assembly, same input: only the flag differs, so the change must take effect on the next
    // frame.
    stretch.enabled = 0;
    frame(0.01f, 0.01f);
    EXPECT_EQ(publishedX(0), 10);
}

} // namespace
