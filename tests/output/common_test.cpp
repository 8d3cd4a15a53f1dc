// The record writer: nothing at all without a block, and a record written even when the mutex
// cannot be had in time or its holder died.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include <qr7platform/local_pipe.h>
#include <qr7platform/log.h>
#include <qr7platform/named_mutex.h>
#include <qr7platform/object_namespace.h>
#include <qr7platform/shared_memory.h>

#include "ChildProcess.h"
#include "ProcessSync.h"
#include "TestNames.h"
#include "output/ShareMouseCommon.h"
#include "wire/TouchWire.h"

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
        qr7test::Channel holding, release;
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

// Another process of the user cuts the block or its mutex short: the controller must not die of
// it (touching a cut mapping raises SIGBUS). The cut block is left alone, said once in the log,
// and the pipe's clients still get every message.
TEST(output_Common, CutBlockOrMutexIsLeftAloneWithOneMessage)
{
    struct Case {
        const char* what;
        bool cutBlock;
        bool cutMutex;
        const char* logged;  // part of the one message
    };
    const Case cases[] = {{"block cut", true, false, "mem"},
                          {"mutex cut", false, true, "mtx"},
                          {"both cut", true, true, "cut to 0 bytes"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        outtest::TestNames names("cut");
        ShareMouseCommon common(names);
        ASSERT_TRUE(common.open());
        std::vector<std::string> logged;
        auto previous = qr7::setLogSink([&](const std::string& m) { logged.push_back(m); });
        const int32_t record[4] = {1, 2, 300, 400};
        common.writeRecord(0, record, 1, 2, 3.0f, 4.0f, 1);  // serves the pipe
        auto client = qr7::pipeConnect(names.names().pipe);
        ASSERT_NE(client, nullptr);
        const std::string dir = qr7::objectNamespaceDir();
        if (c.cutBlock) {
            ASSERT_EQ(truncate((dir + "/" + names.names().block + ".shm").c_str(), 0), 0);
        }
        if (c.cutMutex) {
            ASSERT_EQ(truncate((dir + "/" + names.names().mutex + ".shm").c_str(), 0), 0);
        }
        for (int i = 0; i < 3; ++i) common.writeRecord(i % 2, record, 5 + i, 2, 3.0f, 4.0f, 1 + i % 2);
        common.writeClosingMarker();
        qr7::setLogSink(previous);
        EXPECT_GE(logged.size(), 1u);
        EXPECT_LE(logged.size(), 2u) << "once per cut object, not once per frame";
        bool named = false;
        for (const std::string& m : logged) named = named || m.find(c.logged) != std::string::npos;
        EXPECT_TRUE(named) << ::testing::PrintToString(logged);
        // The client connected during the second call: it gets that one and the rest.
        uint8_t bytes[qr7out::kPipeMessageSize * 4];
        ASSERT_TRUE(client->readAll(bytes, sizeof bytes));
        EXPECT_EQ(qr7out::decodePipeMessage(bytes + 3 * qr7out::kPipeMessageSize).status, 999);
    }
}

} // namespace
