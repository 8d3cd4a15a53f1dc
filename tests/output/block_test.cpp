// The shared block "mymemory" as a second process sees it: zeros before the controller
// publishes, each published frame's two records, and the closing marker with finger 2 kept.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include <qr7platform/clock.h>
#include <qr7platform/named_mutex.h>
#include <qr7platform/shared_memory.h>

#include "ChildProcess.h"
#include "TempDir.h"
#include "FakeHid.h"
#include "ProcessSync.h"
#include "global/Global_Data.h"
#include "output/ShareMouse.h"
#include "output/ShareMouseCommon.h"
#include "wire/TouchWire.h"
#include "HubFixtures.h"

using qr7test::Channel;
using qr7out::FingerRecord;

namespace {
using outtest::NoStretch;
using outtest::NullFilter;
using outtest::touchAt;

constexpr int kWaitMs = 5000;

bool same(const FingerRecord& a, const FingerRecord& b)
{
    return a.counter == b.counter && a.status == b.status && a.x == b.x && a.y == b.y;
}

// Copies both records under the mutex, as a reader such as the TUIO bridge does.
bool readBlock(qr7::NamedMutex& mutex, qr7::SharedMemory& block, FingerRecord out[2])
{
    if (!qr7::held(mutex.wait(1000))) return false;
    uint8_t bytes[qr7out::kTouchBlockSize];
    std::memcpy(bytes, block.data(), sizeof bytes);
    mutex.release();
    out[0] = qr7out::decodeFingerRecord(bytes);
    out[1] = qr7out::decodeFingerRecord(bytes + 16);
    for (std::size_t i = 32; i < sizeof bytes; ++i) {
        if (bytes[i] != 0) return false;  // the reserved bytes are never written
    }
    return true;
}

TEST(output_Block, ReaderProcessSeesPublishedFramesAndTheClosingMarker)
{
    // The block and its pipe "TouchPipe" live in the test program's own object namespace, away
    // from any running controller.
    Global_Data global;
    global.setMode(0);

    // Frame 1 and frame 2 are published; the reader checks frame 2, then the marker.
    const FingerRecord frame2[2] = {{2, 2, 250, 500}, {2, 2, 999, 1}};
    const FingerRecord closed[2] = {{999, 999, 999, 999}, frame2[1]};

    Channel readerReady, published, checked, closedSignal;
    qr7test::ChildProcess reader([&] {
        auto mutex = qr7::NamedMutex::open("mymutex");
        auto block = qr7::SharedMemory::open("mymemory", qr7out::kTouchBlockSize);
        if (!mutex || !block) return 10;
        FingerRecord r[2];
        if (!readBlock(*mutex, *block, r)) return 11;
        // The test's own namespace: the reader is the block's first holder, and a block nobody
        // else holds starts empty (status 0, neither 1 nor 2).
        if (!block->fresh()) return 20;
        if (!same(r[0], {}) || !same(r[1], {})) return 12;
        readerReady.send();
        if (!published.wait(kWaitMs)) return 13;
        if (!readBlock(*mutex, *block, r)) return 14;
        if (!same(r[0], frame2[0]) || !same(r[1], frame2[1])) return 15;
        checked.send();
        if (!closedSignal.wait(kWaitMs)) return 16;
        if (!readBlock(*mutex, *block, r)) return 17;
        if (!qr7out::isClosingMarker(r[0])) return 18;
        if (!same(r[0], closed[0]) || !same(r[1], closed[1])) return 19;
        return 0;
    });
    ASSERT_TRUE(readerReady.wait(kWaitMs));

    qr7test::FakeHidBackend hid;
    NullFilter j1, j2;
    NoStretch edge;
    // The publisher as the controller core makes it: the usual names, opened by the first write.
    ShareMouseCommon common;
    common.openOnFirstUse();
    qr7::VirtualClock clock;
    ShareMouse hub(j1, j2, edge, hid, clock, global, common);
    hub.output(touchAt(0.1f, 0.1f, true), touchAt(0.2f, 0.2f, false), 0.0f, 1.0f, 0.0f, 1.0f, false);
    hub.output(touchAt(0.2501f, 0.5f, true), touchAt(0.9999f, 0.0015f, true), 0.0f, 1.0f, 0.0f,
               1.0f, false);
    ASSERT_TRUE(common.hasView());
    published.send();
    ASSERT_TRUE(checked.wait(kWaitMs));
    common.writeClosingMarker();
    closedSignal.send();
    EXPECT_EQ(reader.wait(kWaitMs), 0);
    EXPECT_TRUE(qr7::held(common.lastWaitResult()));
}

} // namespace
