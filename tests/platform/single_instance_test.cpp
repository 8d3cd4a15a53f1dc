// The single-instance lock: one holder per name, freed by release or by the holder's death.
#include "platform_test_util.h"

#include <qr7platform/log.h>
#include <qr7platform/single_instance.h>

#include <gtest/gtest.h>

namespace {

using qr7::SingleInstanceLock;
using qr7test::Channel;
using qr7test::Child;

constexpr int kWaitMs = 10000;

class SingleInstanceTest : public ::testing::Test {
protected:
    // 0: got the lock, 1: refused, as seen from another process.
    int acquireInChild()
    {
        // A lock the child does get is a temporary that is gone when the lambda returns, so a
        // successful probe doesn't keep the name taken.
        Child other([&] { return SingleInstanceLock::acquire(name) ? 0 : 1; });
        return other.wait(kWaitMs);
    }

    qr7test::ScratchDir scratch;
    qr7test::ScopedNamespace ns;
    std::string name = qr7test::uniqueName("single");
};

TEST_F(SingleInstanceTest, HeldLockRefusesOthersUntilReleased)
{
    auto lock = SingleInstanceLock::acquire(name);
    ASSERT_NE(lock, nullptr);
    EXPECT_EQ(acquireInChild(), 1);
    // The lock must also exclude its own process. One owned by the process as a whole, like a
    // POSIX record lock, would be granted again here.
    EXPECT_EQ(SingleInstanceLock::acquire(name), nullptr) << "a second acquire in the same process";
    EXPECT_EQ(SingleInstanceLock::acquire(name + "-other").get() != nullptr, true) << "names are separate";
    lock.reset();
    EXPECT_EQ(acquireInChild(), 0);
    EXPECT_NE(SingleInstanceLock::acquire(name), nullptr);
}

TEST_F(SingleInstanceTest, DeadHolderFreesTheLock)
{
    Channel held;
    Child holder([&] {
        auto lock = SingleInstanceLock::acquire(name);
        if (!lock) return 1;
        held.send('h');
        // Keeps the lock object alive until the kill, so its destructor never runs and only the
        // process's death can free the name.
        pause();
        return 0;
    });
    ASSERT_EQ(held.receive(kWaitMs), 'h');
    EXPECT_EQ(SingleInstanceLock::acquire(name), nullptr);
    holder.killNow();
    EXPECT_NE(SingleInstanceLock::acquire(name), nullptr);
}

// A forked child letting go of the copy it inherited must not free the parent's lock.
TEST_F(SingleInstanceTest, ForkedCopyClosingKeepsTheLock)
{
    auto lock = SingleInstanceLock::acquire(name);
    ASSERT_NE(lock, nullptr);
    Child dropper([&] {
        lock.reset();
        return 0;
    });
    // The child has let go of its copy by now, so the probe below shows whether that touched the
    // parent's lock.
    ASSERT_EQ(dropper.wait(kWaitMs), 0);
    EXPECT_EQ(acquireInChild(), 1);
}

TEST_F(SingleInstanceTest, UnusableNameOrRuntimeDirRefusedAndLogged)
{
    std::vector<std::string> logged;
    auto previous = qr7::setLogSink([&](const std::string& m) { logged.push_back(m); });
    EXPECT_EQ(SingleInstanceLock::acquire("a/b"), nullptr);
    EXPECT_EQ(SingleInstanceLock::acquire(""), nullptr);
    // symlink() fails if the path exists, so the two refused names above must not have created the
    // runtime directory. The link's target does exist, yet the lock must still be refused.
    ASSERT_EQ(symlink("/tmp", ns.path().c_str()), 0);
    EXPECT_EQ(SingleInstanceLock::acquire(name), nullptr);
    qr7::setLogSink(previous);
    // One message for each refusal: the name with a slash, the empty name and the linked
    // directory.
    EXPECT_EQ(logged.size(), 3u);
}

} // namespace
