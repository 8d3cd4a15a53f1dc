// Named shared memory: two processes see one block, and the block keeps the lifetime of a
// Windows mapping (contents while anyone has it open, zeros for the first opener after that).
#include "platform_test_util.h"

#include <qr7platform/object_namespace.h>
#include <qr7platform/shared_memory.h>

#include <gtest/gtest.h>

#include <cstring>
#include <sys/mman.h>
#include <vector>

namespace {

using qr7::SharedMemory;
using qr7test::Channel;
using qr7test::Child;

// Upper limit in milliseconds for each wait on a child or a channel, so a stuck process fails the
// test instead of hanging it.
constexpr int kWaitMs = 10000;

// gtest builds a new fixture for each test, so each test asks for its own block name and doesn't
// meet contents left by another.
class SharedMemoryTest : public ::testing::Test {
protected:
    // Runs after a failed ASSERT too, when the test body has already returned and its local
    // openings are closed.
    void TearDown() override { SharedMemory::unlink(name); }

    bool allZero(SharedMemory& block)
    {
        const auto* p = static_cast<const unsigned char*>(block.data());
        for (std::size_t i = 0; i < block.size(); ++i)
            if (p[i] != 0) return false;
        return true;
    }

    std::string name = qr7test::uniqueName("shm");
};

TEST_F(SharedMemoryTest, ChildWritesParentReads)
{
    auto block = SharedMemory::open(name, 100);
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(block->fresh());
    EXPECT_EQ(block->size(), 100u);
    ASSERT_TRUE(allZero(*block));

    // The child starts with a copy of the parent's opening. Its exit code tells the parent which
    // step failed; 0 means the write was done.
    Child child([&] {
        block.reset(); // the child works through its own opening
        auto own = SharedMemory::open(name, 100);
        // The parent still has the block open, so a fresh block here would mean the child got a
        // different or wiped one.
        if (!own || own->fresh()) return 1;
        // 20 characters plus the terminating zero make 21 bytes; the parent's string comparison
        // needs that zero.
        std::memcpy(own->data(), "written by the child", 21);
        return 0;
    });
    // Waiting for the exit orders the two processes: the child's copy is complete before the
    // parent reads through its older mapping.
    ASSERT_EQ(child.wait(kWaitMs), 0);
    EXPECT_STREQ(static_cast<const char*>(block->data()), "written by the child");
}

// Whether a block reopened after its writer closed still has the writer's bytes depends only on
// whether another process kept it open meanwhile.
struct LifetimeCase {
    const char* label;
    bool otherProcessHolds;
    bool expectKept;
};

void PrintTo(const LifetimeCase& c, std::ostream* os) { *os << c.label; }

class SharedMemoryLifetime : public SharedMemoryTest, public ::testing::WithParamInterface<LifetimeCase> {};

TEST_P(SharedMemoryLifetime, ReopenAfterWriterClosed)
{
    const LifetimeCase& c = GetParam();
    // The channels must exist before the child is started, because both processes use the same
    // ones.
    Channel ready, finish;
    std::unique_ptr<Child> holder;
    if (c.otherProcessHolds) {
        holder = std::make_unique<Child>([&] {
            auto own = SharedMemory::open(name, 64);
            if (!own) return 1;
            ready.send('r');
            return finish.receive(kWaitMs) == 'f' ? 0 : 2;
        });
        // Without this wait the writer below could open first and be the fresh one, although the
        // case expects it to join the holder's block.
        ASSERT_EQ(ready.receive(kWaitMs), 'r');
    }

    {
        // The inner scope closes the writer before the reader opens. With no holder the writer is
        // the first opener and so fresh; with one it joins.
        auto writer = SharedMemory::open(name, 64);
        ASSERT_NE(writer, nullptr);
        EXPECT_EQ(writer->fresh(), !c.otherProcessHolds);
        std::memset(writer->data(), 0x5A, 64);
    }
    auto reader = SharedMemory::open(name, 64);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->fresh(), !c.expectKept);
    // Byte 63 is the last of the 64 written. It reads 0x5A if the holder kept the block alive, and
    // 0x00 if the reader's opening started it over.
    EXPECT_EQ(static_cast<const unsigned char*>(reader->data())[63], c.expectKept ? 0x5A : 0x00);
    // The reader has to let go before the holder does, or the holder would not be the last user in
    // the check below.
    reader.reset();

    if (holder) {
        // The byte ends the holder's wait; returning from its lambda destroys its opening, and
        // wait() confirms the process is gone.
        finish.send('f');
        ASSERT_EQ(holder->wait(kWaitMs), 0);
        // The holder was the last one: now the block starts over.
        auto after = SharedMemory::open(name, 64);
        ASSERT_NE(after, nullptr);
        EXPECT_TRUE(after->fresh());
        EXPECT_TRUE(allZero(*after));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SharedMemoryLifetime,
                         ::testing::Values(LifetimeCase{"LastUserClosed", false, false},
                                           LifetimeCase{"HeldByOtherProcess", true, true}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(SharedMemoryTest, HolderKilledCountsAsClosed)
{
    Channel ready;
    Child holder([&] {
        auto own = SharedMemory::open(name, 32);
        if (!own) return 1;
        // Filled before the byte is sent, so once 'r' arrives the parent can rely on seeing 0x77.
        std::memset(own->data(), 0x77, 32);
        ready.send('r');
        // The child stays here until it is killed, so its opening is never closed by a destructor;
        // only the end of the process can release it.
        pause();
        return 0;
    });
    ASSERT_EQ(ready.receive(kWaitMs), 'r');
    {
        // Scoped so that the parent's own opening is gone before the kill. Otherwise the block
        // would still be in use and keep its contents.
        auto joined = SharedMemory::open(name, 32);
        ASSERT_NE(joined, nullptr);
        EXPECT_FALSE(joined->fresh());
        EXPECT_EQ(static_cast<const unsigned char*>(joined->data())[0], 0x77);
    }
    holder.killNow();
    auto after = SharedMemory::open(name, 32);
    ASSERT_NE(after, nullptr);
    EXPECT_TRUE(after->fresh());
    EXPECT_TRUE(allZero(*after));
}

// A forked child inherits the parent's opening; the child letting go of its copy must not
// release the parent's hold, or the next opener would wipe the parent's live block.
TEST_F(SharedMemoryTest, ForkedCopyClosingKeepsParentsHold)
{
    auto block = SharedMemory::open(name, 16);
    ASSERT_NE(block, nullptr);
    std::memset(block->data(), 0x33, 16);
    Child dropper([&] {
        block.reset();
        return 0;
    });
    // The drop must be finished before the next child opens, or the test could pass without having
    // tried the case.
    ASSERT_EQ(dropper.wait(kWaitMs), 0);
    Child opener([&] {
        auto own = SharedMemory::open(name, 16);
        if (!own) return 1;
        // 2 means the block started over although the parent still holds it; 1 means it could not
        // be opened at all.
        return own->fresh() ? 2 : 0;
    });
    EXPECT_EQ(opener.wait(kWaitMs), 0);
    EXPECT_EQ(static_cast<const unsigned char*>(block->data())[15], 0x33);
}

TEST_F(SharedMemoryTest, SimultaneousFirstOpenersZeroOnce)
{
    constexpr int kOpeners = 6;
    Channel go, report, finish;
    std::vector<std::unique_ptr<Child>> openers;
    for (int i = 0; i < kOpeners; ++i) {
        openers.push_back(std::make_unique<Child>([&] {
            // Each child waits for its own byte, so none opens the block until all six have been
            // started and the openings can overlap.
            if (go.receive(kWaitMs) != 'g') return 1;
            auto own = SharedMemory::open(name, 256);
            if (!own) return 2;
            // The one that zeroed it writes first; every later opener must see that write.
            auto* counter = static_cast<std::atomic<int>*>(own->data());
            // The addition is atomic because several processes may do it at once. If the block
            // were zeroed again after an addition, the final count would fall below six.
            counter->fetch_add(1);
            report.send(own->fresh() ? 'F' : 'j');
            // Staying open until told keeps the block in use, so the counter is still there when
            // the parent opens it.
            return finish.receive(kWaitMs) == 'f' ? 0 : 3;
        }));
    }
    for (int i = 0; i < kOpeners; ++i) go.send('g');
    int freshCount = 0;
    for (int i = 0; i < kOpeners; ++i) {
        const int r = report.receive(kWaitMs);
        ASSERT_TRUE(r == 'F' || r == 'j') << "opener " << i << " did not report";
        if (r == 'F') ++freshCount;
    }
    EXPECT_EQ(freshCount, 1);
    auto block = SharedMemory::open(name, 256);
    ASSERT_NE(block, nullptr);
    // Six openers each added one to a zeroed counter, so it reads 6 only if no addition was wiped
    // or lost.
    EXPECT_EQ(static_cast<std::atomic<int>*>(block->data())->load(), kOpeners);
    for (int i = 0; i < kOpeners; ++i) finish.send('f');
    for (auto& o : openers) EXPECT_EQ(o->wait(kWaitMs), 0);
}

TEST_F(SharedMemoryTest, LargerOpenGrowsAndKeepsContents)
{
    auto small = SharedMemory::open(name, 16);
    ASSERT_NE(small, nullptr);
    std::memset(small->data(), 0x11, 16);
    // The small opening stays alive meanwhile, so this one joins the block and has to enlarge it
    // rather than start over.
    auto large = SharedMemory::open(name, 8192);
    ASSERT_NE(large, nullptr);
    EXPECT_FALSE(large->fresh());
    const auto* p = static_cast<const unsigned char*>(large->data());
    // Bytes 0 to 15 come from the small opening; the added range, 16 to 8191, must read as zeros.
    EXPECT_EQ(p[15], 0x11);
    EXPECT_EQ(p[16], 0x00);
    EXPECT_EQ(p[8191], 0x00);
    auto again = SharedMemory::open(name, 16);
    ASSERT_NE(again, nullptr);
    // The size is what this opening asked for, not the 8192 bytes the object has grown to.
    EXPECT_EQ(again->size(), 16u);
}

// Another process of the user may cut the object short at any moment, also between a check with
// intact() and the copy. The copies through readAt and writeAt never end the process then: a
// read of what is gone gives false, and a write grows the object back.
TEST_F(SharedMemoryTest, CopiesSurviveTheObjectBeingCutShort)
{
    auto block = SharedMemory::open(name, 64);
    ASSERT_NE(block, nullptr);
    // 15 characters and the terminating zero, so the write at offset 32 covers bytes 32 to 47 of
    // the 64.
    const char text[] = "sixteen bytes!!";
    ASSERT_TRUE(block->writeAt(32, text, sizeof text));
    char back[sizeof text] = {};
    ASSERT_TRUE(block->readAt(32, back, sizeof back));
    EXPECT_STREQ(back, text);
    EXPECT_STREQ(static_cast<const char*>(block->data()) + 32, text) << "the same bytes as the mapping";
    // 60 + 8 = 68 exceeds the block's 64 bytes, so the request is refused while the object still
    // has its full length.
    EXPECT_FALSE(block->readAt(60, back, 8)) << "past the end of the block";
    EXPECT_FALSE(block->writeAt(65, text, 1));

    const std::string path = qr7::objectNamespaceDir() + "/" + name + ".shm";
    // Cuts the file behind the block from 64 to 40 bytes while it is still mapped, as another
    // process could. Reading bytes 40 to 63 through data() is no longer guaranteed to work, so the
    // checks below use the copying calls.
    ASSERT_EQ(truncate(path.c_str(), 40), 0);
    std::string error;
    EXPECT_FALSE(block->intact(&error));
    EXPECT_FALSE(block->readAt(32, back, sizeof back)) << "the copy crosses the cut";
    // 32 + 8 = 40 ends exactly at the cut, whereas the 16 bytes asked for before would reach 48.
    EXPECT_TRUE(block->readAt(32, back, 8)) << "what is left is still read";
    // Starts beyond the cut and ends at 48 + 16 = 64, which brings the object back to its full
    // length.
    EXPECT_TRUE(block->writeAt(48, text, sizeof text));
    EXPECT_TRUE(block->intact()) << "the write grew the object back";
    ASSERT_TRUE(block->readAt(48, back, sizeof back));
    EXPECT_STREQ(back, text);
}

struct BadOpen {
    const char* label;
    std::string name;
    std::size_t size;
};

void PrintTo(const BadOpen& c, std::ostream* os) { *os << c.label; }

// Has no block name to unlink, since each of these openings must be refused.
class SharedMemoryRefused : public ::testing::TestWithParam<BadOpen> {};

TEST_P(SharedMemoryRefused, ReturnsNullWithReason)
{
    std::string error;
    EXPECT_EQ(SharedMemory::open(GetParam().name, GetParam().size, &error), nullptr);
    EXPECT_FALSE(error.empty());
}

// 300 characters is more than the 255 bytes Linux file systems commonly allow for a file name. The
// last case has a usable name, so only its size can be the reason for refusal.
INSTANTIATE_TEST_SUITE_P(Cases, SharedMemoryRefused,
                         ::testing::Values(BadOpen{"Empty", "", 16}, BadOpen{"Slash", "a/b", 16},
                                           BadOpen{"LeadingSlash", "/abs", 16}, BadOpen{"Dot", ".", 16},
                                           BadOpen{"DotDot", "..", 16},
                                           BadOpen{"TooLong", std::string(300, 'n'), 16},
                                           BadOpen{"ZeroSize", "qr7t-zero-size", 0}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(SharedMemoryTest, BlockOfAnotherUserRefused)
{
    if (geteuid() != 0) GTEST_SKIP() << "needs root to hand the object to another user";
    const std::string path = qr7::objectNamespaceDir() + "/" + name + ".shm";
    // Made by hand at the path the block would use, so that open() finds an object already there
    // with a foreign owner.
    const int fd = open(path.c_str(), O_CREAT | O_RDWR, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(fchown(fd, 12345, 12345), 0);
    close(fd);
    std::string error;
    EXPECT_EQ(SharedMemory::open(name, 16, &error), nullptr);
    EXPECT_NE(error.find("another user"), std::string::npos) << error;
    EXPECT_NE(error.find(path), std::string::npos) << error;
}

} // namespace
