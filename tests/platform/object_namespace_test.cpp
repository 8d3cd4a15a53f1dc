// The per-user object namespace: every named object (block, mutex, pipe, instance lock) lives in
// one folder that depends only on the user and on QR7_NAMESPACE; objects of one namespace meet
// whatever the environment, other namespaces and other users never meet them, a folder taken
// by someone else is refused with its name, and nothing is left behind.
#include "platform_test_util.h"

#include <qr7platform/local_pipe.h>
#include <qr7platform/log.h>
#include <qr7platform/named_mutex.h>
#include <qr7platform/object_namespace.h>
#include <qr7platform/shared_memory.h>
#include <qr7platform/single_instance.h>

#include <gtest/gtest.h>

#include <cstring>
#include <grp.h>
#include <sys/stat.h>
#include <vector>

namespace {

using qr7::NamedMutex;
using qr7::PipeServer;
using qr7::SharedMemory;
using qr7::SingleInstanceLock;
using qr7test::Channel;
using qr7test::Child;
using qr7test::ScopedNamespace;

// Bounds every handshake and child wait below, so a peer that dies or hangs fails the test instead
// of stalling the run. The shared pattern is a forked child that sets up its objects, sends one
// byte, and then keeps them open until the parent has finished checking and sends 'd'. The parent
// must not look at shared objects before that first byte arrives.
constexpr int kWaitMs = 10000;
constexpr uid_t kOtherUid = 65534; // nobody

// Environment variables that differ between a desktop session, a service and a shell.
void scrambleEnvironment(int variant)
{
    // QR7_NAMESPACE is left alone, since it is the one variable that may move the folder. Variant
    // 0 removes these five; variant 1 sets each to "/nonexistent/qr7-env-1", so code that used one
    // of them would end up at a different path.
    for (const char* v : {"XDG_RUNTIME_DIR", "TMPDIR", "HOME", "USER", "LOGNAME"}) {
        if (variant == 0)
            unsetenv(v);
        else
            setenv(v, ("/nonexistent/qr7-env-" + std::to_string(variant)).c_str(), 1);
    }
}

// The error_code makes a folder that cannot be opened give an empty list instead of an exception,
// so an empty result alone does not prove that the folder exists.
std::vector<std::string> entries(const std::string& dir)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) names.push_back(e.path().filename().string());
    return names;
}

// Drops to another user in a forked child; false when that is not possible.
bool becomeOtherUser()
{
    // The order matters: setgroups and setgid need root's rights, which setuid gives up for good.
    // Call it only in a child, because the process cannot go back and a failure halfway leaves it
    // partly changed.
    return setgroups(0, nullptr) == 0 && setgid(kOtherUid) == 0 && setuid(kOtherUid) == 0;
}

class ObjectNamespaceTest : public ::testing::Test {
protected:
    // Built anew for each test, so the fixed object names used below do not collide between tests.
    ScopedNamespace ns;
};

TEST_F(ObjectNamespaceTest, PlaceDependsOnTheUserAndTheVariableOnly)
{
    // Worked out before the fork and the scrambling; uid 1000 with the variable set to "abc" gives
    // "/dev/shm/qr7-1000-abc".
    const std::string expected = "/dev/shm/qr7-" + std::to_string(geteuid()) + "-" +
                                 std::getenv(qr7::kObjectNamespaceVariable);
    EXPECT_EQ(ns.path(), expected);
    for (int variant : {0, 1, 2}) {
        SCOPED_TRACE(variant);
        Child child([&] {
            scrambleEnvironment(variant);
            return qr7::objectNamespaceDir() == expected ? 0 : 1;
        });
        EXPECT_EQ(child.wait(kWaitMs), 0);
    }
    // lstat does not follow links, so a symbolic link at this path would be judged by itself and
    // not by its target. The mode must be exactly 0700: no access for group or others.
    struct stat st {};
    ASSERT_EQ(lstat(expected.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, geteuid());
}

// A controller started from a service and a client started from a desktop shell have different
// environments; they must still meet on every kind of object.
TEST_F(ObjectNamespaceTest, ProcessesWithDifferentEnvironmentsMeet)
{
    Channel ready;
    Channel done;
    Child holder([&] {
        scrambleEnvironment(1);
        auto block = SharedMemory::open("mymemory", 64);
        auto mutex = NamedMutex::open("mymutex");
        auto server = PipeServer::create("TouchPipe");
        auto lock = SingleInstanceLock::acquire("kzp3_dual_app");
        // The mutex is taken here and the text written before 'r' is sent, so the parent finds
        // everything in its final state. All four objects are locals and stay open until the child
        // returns.
        if (!block || !mutex || !server || !lock || !qr7::held(mutex->wait(1000))) return 1;
        std::memcpy(block->data(), "held", 5);
        ready.send('r');
        done.receive(kWaitMs);
        mutex->release();
        return 0;
    });
    ASSERT_EQ(ready.receive(kWaitMs), 'r');
    // The child is already running with variant 1, so this gives the two sides different values
    // for all five variables.
    scrambleEnvironment(2);
    auto block = SharedMemory::open("mymemory", 64);
    ASSERT_NE(block, nullptr);
    EXPECT_FALSE(block->fresh());
    EXPECT_STREQ(static_cast<const char*>(block->data()), "held");
    auto mutex = NamedMutex::open("mymutex");
    ASSERT_NE(mutex, nullptr);
    // A separate mutex under the same name would be free and give Acquired; Timeout shows that
    // this is the one the child holds.
    EXPECT_EQ(mutex->wait(0), qr7::WaitResult::Timeout);
    EXPECT_NE(qr7::pipeConnect("TouchPipe"), nullptr);
    EXPECT_EQ(SingleInstanceLock::acquire("kzp3_dual_app"), nullptr) << "one instance per user, whatever the environment";
    done.send('d');
    EXPECT_EQ(holder.wait(kWaitMs), 0);
}

// QR7_NAMESPACE moves every kind of object at once: nothing of one namespace is seen in another.
TEST_F(ObjectNamespaceTest, TheVariableMovesEveryObject)
{
    auto block = SharedMemory::open("mymemory", 64);
    auto mutex = NamedMutex::open("mymutex");
    auto server = PipeServer::create("TouchPipe");
    auto lock = SingleInstanceLock::acquire("kzp3_dual_app");
    ASSERT_TRUE(block && mutex && server && lock);
    std::memcpy(block->data(), "first", 6);
    Channel held;
    Channel done;
    // The holder has to be another process: a holder may wait again and succeed, so if this
    // process held the mutex, Acquired in the inner namespace would prove nothing.
    Child holder([&] {
        auto m = NamedMutex::open("mymutex");
        if (!m || !qr7::held(m->wait(1000))) return 1;
        held.send('h');
        done.receive(kWaitMs);
        return 0;
    });
    ASSERT_EQ(held.receive(kWaitMs), 'h');
    {
        ScopedNamespace other;
        auto otherBlock = SharedMemory::open("mymemory", 64);
        ASSERT_NE(otherBlock, nullptr);
        EXPECT_TRUE(otherBlock->fresh());
        // "first" in the outer block would show up here as 'f'.
        EXPECT_EQ(static_cast<const char*>(otherBlock->data())[0], 0);
        auto otherMutex = NamedMutex::open("mymutex");
        ASSERT_NE(otherMutex, nullptr);
        EXPECT_EQ(otherMutex->wait(0), qr7::WaitResult::Acquired);
        otherMutex->release();
        // Checked before a server of this name is made in the inner namespace, so only the outer
        // one could have answered.
        EXPECT_EQ(qr7::pipeConnect("TouchPipe"), nullptr);
        EXPECT_NE(PipeServer::create("TouchPipe"), nullptr);
        EXPECT_NE(SingleInstanceLock::acquire("kzp3_dual_app"), nullptr);
    }
    done.send('d');
    EXPECT_EQ(holder.wait(kWaitMs), 0);
    EXPECT_STREQ(static_cast<const char*>(block->data()), "first");
}

TEST_F(ObjectNamespaceTest, BadVariableRefusedWithItsValue)
{
    // The 33 letters contain no special character, so length alone must get them refused;
    // "dot.dot" does the same for a dot without a slash.
    for (const std::string& bad : std::vector<std::string>{"../up", "a/b", "with space", std::string(33, 'n'), "dot.dot"}) {
        SCOPED_TRACE(bad);
        // Set while the process runs, so the checks pass only if the variable is read again at
        // each open.
        setenv(qr7::kObjectNamespaceVariable, bad.c_str(), 1);
        std::string error;
        EXPECT_EQ(SharedMemory::open("mymemory", 16, &error), nullptr);
        EXPECT_NE(error.find(std::string("QR7_NAMESPACE '") + bad + "'"), std::string::npos) << error;
        // Cleared between calls so that an earlier message cannot satisfy the next check.
        error.clear();
        EXPECT_EQ(NamedMutex::open("mymutex", &error), nullptr);
        EXPECT_FALSE(error.empty());
        error.clear();
        EXPECT_EQ(PipeServer::create("TouchPipe", &error), nullptr);
        EXPECT_NE(error.find("QR7_NAMESPACE"), std::string::npos) << error;
        std::vector<std::string> logged;
        // acquire is given no error string here, so its reason is looked for in the log. The sink
        // refers to a local vector and must be put back before the ASSERT below, which can leave
        // the function early.
        auto previous = qr7::setLogSink([&](const std::string& m) { logged.push_back(m); });
        EXPECT_EQ(SingleInstanceLock::acquire("kzp3_dual_app"), nullptr);
        qr7::setLogSink(previous);
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_NE(logged[0].find("QR7_NAMESPACE"), std::string::npos) << logged[0];
    }
}

// Another user who made our folder first gets nothing from us: every object is refused, and the
// message names the folder.
TEST_F(ObjectNamespaceTest, FolderTakenByAnotherUserRefusedByName)
{
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    Child squatter([&] {
        if (!becomeOtherUser()) return 1;
        // mkdir fails on an existing folder, so nothing may be opened in this namespace before the
        // child has run.
        return mkdir(ns.path().c_str(), 0777) == 0 ? 0 : 2;
    });
    ASSERT_EQ(squatter.wait(kWaitMs), 0);
    std::string error;
    EXPECT_EQ(SharedMemory::open("mymemory", 16, &error), nullptr);
    EXPECT_NE(error.find("'" + ns.path() + "' is taken by another user (uid 65534)"), std::string::npos) << error;
    error.clear();
    EXPECT_EQ(NamedMutex::open("mymutex", &error), nullptr);
    EXPECT_NE(error.find(ns.path()), std::string::npos) << error;
    error.clear();
    EXPECT_EQ(PipeServer::create("TouchPipe", &error), nullptr);
    EXPECT_NE(error.find(ns.path()), std::string::npos) << error;
    EXPECT_EQ(qr7::pipeConnect("TouchPipe"), nullptr);
    std::vector<std::string> logged;
    auto previous = qr7::setLogSink([&](const std::string& m) { logged.push_back(m); });
    EXPECT_EQ(SingleInstanceLock::acquire("kzp3_dual_app"), nullptr);
    qr7::setLogSink(previous);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find(ns.path()), std::string::npos) << logged[0];
    // Folder permissions do not normally stop root, so the refusal has to come from the owner
    // check, before any file is created.
    EXPECT_TRUE(entries(ns.path()).empty()) << "nothing of ours was put in their folder";
}

// Two users with the same variable still get two namespaces.
TEST_F(ObjectNamespaceTest, TwoUsersNeverMeet)
{
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    Channel ready;
    Channel done;
    std::string otherPath;
    // The variable is the same on both sides and only the uid part of the path differs:
    // "qr7-0-..." for the parent, "qr7-65534-..." for the child.
    Child other([&] {
        if (!becomeOtherUser()) return 1;
        auto block = SharedMemory::open("mymemory", 64);
        auto server = PipeServer::create("TouchPipe");
        auto lock = SingleInstanceLock::acquire("kzp3_dual_app");
        if (!block || !server || !lock) return 2;
        std::memcpy(block->data(), "other", 6);
        ready.send('r');
        done.receive(kWaitMs);
        return 0;
    });
    ASSERT_EQ(ready.receive(kWaitMs), 'r');
    auto block = SharedMemory::open("mymemory", 64);
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(block->fresh());
    EXPECT_EQ(static_cast<const char*>(block->data())[0], 0);
    EXPECT_EQ(qr7::pipeConnect("TouchPipe"), nullptr);
    EXPECT_NE(SingleInstanceLock::acquire("kzp3_dual_app"), nullptr);
    done.send('d');
    EXPECT_EQ(other.wait(kWaitMs), 0);
    std::error_code ec;
    // The fixture's path carries the parent's uid, so the other user's folder is removed here,
    // once the child has ended. The error_code keeps a failed removal from throwing.
    std::filesystem::remove_all("/dev/shm/qr7-" + std::to_string(kOtherUid) + "-" +
                                    std::getenv(qr7::kObjectNamespaceVariable), ec);
}

// Servers take their socket and lock files with them; a namespace that ends is removed whole.
TEST_F(ObjectNamespaceTest, NothingLeftBehind)
{
    // Client and server are destroyed at the end of each round, the client first, so any file
    // still listed after the loop was left by a closed server.
    for (int i = 0; i < 5; ++i) {
        auto server = PipeServer::create("testpipe" + std::to_string(i));
        ASSERT_NE(server, nullptr);
        auto client = qr7::pipeConnect("testpipe" + std::to_string(i));
        ASSERT_NE(client, nullptr);
    }
    EXPECT_TRUE(entries(ns.path()).empty()) << "left: " << ::testing::PrintToString(entries(ns.path()));
    std::string inner;
    {
        ScopedNamespace scoped;
        inner = scoped.path();
        auto block = SharedMemory::open("mymemory", 16);
        ASSERT_NE(block, nullptr);
        // Without this, the last check would also pass if the folder had never been made. The path
        // is copied out because the scope object is gone by then.
        ASSERT_TRUE(std::filesystem::exists(inner));
    }
    EXPECT_FALSE(std::filesystem::exists(inner));
}

} // namespace
