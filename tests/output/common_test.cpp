// The record writer: nothing at all without a block, and a record written even when the mutex
// cannot be had in time or its holder died.
#include <gtest/gtest.h>

#include <memory>

#include <qr7platform/named_mutex.h>
#include <qr7platform/shared_memory.h>

#include "ChildProcess.h"
#include "ProcessSync.h"
#include "TestNames.h"
#include "output/ShareMouseCommon.h"
#include "output/TouchWire.h"

namespace {

constexpr int kWaitMs = 5000;

TEST(output_Common, WithoutABlockNothingIsStoredOrSent)
{
    struct Case {
        const char* what;
        bool badBlock;
        bool badMutex;
    };
    const Case cases[] = {{"block cannot be made", true, false}, {"mutex cannot be made", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        outtest::TestNames names("nobl");
        ShareMouseCommon::Names bad = names.names();
        if (c.badBlock) bad.block = "no/such/block";
        if (c.badMutex) bad.mutex = "no/such/mutex";
        ShareMouseCommon common(bad);
        EXPECT_FALSE(common.open());
        EXPECT_FALSE(common.hasView());
        const int32_t record[4] = {1, 2, 3, 4};
        common.writeRecord(0, record, 1, 2, 3.0f, 4.0f, 1);
        common.writeClosingMarker();
        EXPECT_FALSE(common.pipe().listening());
        EXPECT_EQ(common.pipe().connectAttempts(), 0);
    }
}

TEST(output_Common, RecordIsWrittenWhenTheMutexIsHeldTooLongOrAbandoned)
{
    struct Case {
        const char* what;
        bool holderDies;
        qr7::WaitResult expected;
    };
    const Case cases[] = {{"held past the wait", false, qr7::WaitResult::Timeout},
                          {"holder died holding it", true, qr7::WaitResult::Abandoned}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        outtest::TestNames names("mtx");
        ShareMouseCommon common(names);
        ASSERT_TRUE(common.open());
        outtest::Signal holding, release;
        const std::string mutexName = names.names().mutex;
        const bool dies = c.holderDies;
        qr7test::ChildProcess holder([&] {
            auto mutex = qr7::NamedMutex::open(mutexName);
            if (!mutex || !qr7::held(mutex->wait(kWaitMs))) return 10;
            holding.send();
            if (dies) return 0;  // ends without giving it back
            if (!release.wait(kWaitMs)) return 11;
            mutex->release();
            return 0;
        });
        ASSERT_TRUE(holding.wait(kWaitMs));
        if (c.holderDies) {
            ASSERT_EQ(holder.wait(kWaitMs), 0);
        }

        const int32_t record[4] = {7, 2, 123, 456};
        common.writeRecord(1, record, 7, 2, 1.0f, 2.0f, 2);
        EXPECT_EQ(common.lastWaitResult(), c.expected);
        auto block = qr7::SharedMemory::open(names.names().block, qr7out::kTouchBlockSize);
        ASSERT_NE(block, nullptr);
        const qr7out::FingerRecord r =
            qr7out::decodeFingerRecord(static_cast<const uint8_t*>(block->data()) + 16);
        EXPECT_EQ(r.counter, 7);
        EXPECT_EQ(r.x, 123);
        EXPECT_EQ(r.y, 456);

        if (!c.holderDies) {
            release.send();
            EXPECT_EQ(holder.wait(kWaitMs), 0);
        }
        // Whatever happened, the writer does not keep the mutex.
        qr7test::ChildProcess probe([&] {
            auto m = qr7::NamedMutex::open(mutexName);
            return m && qr7::held(m->wait(kWaitMs)) ? 0 : 12;
        });
        EXPECT_EQ(probe.wait(kWaitMs * 2), 0);
    }
}

} // namespace
