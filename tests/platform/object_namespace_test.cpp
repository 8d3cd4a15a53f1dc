// The per-user object namespace: every named object (block, mutex, pipe, instance lock) lives in
// one folder that depends only on the user and on QR7_NAMESPACE: inside the user's runtime
// folder /run/user/<uid> when the system made one, else in /dev/shm; objects of one namespace
// meet whatever the environment, other namespaces and other users never meet them, a folder
// taken by someone else is refused with its name, and nothing is left behind.
#include "platform_test_util.h"
#include "PrivateRunUser.h"

#include <qr7platform/local_pipe.h>
#include <qr7platform/log.h>
#include <qr7platform/named_mutex.h>
#include <qr7platform/object_namespace.h>
#include <qr7platform/shared_memory.h>
#include <qr7platform/single_instance.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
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
    ScopedNamespace ns;
};

// The fallback folder and the one in the runtime folder for this user and namespace tag.
std::string fallbackFolder(uid_t uid = geteuid())
{
    return "/dev/shm/qr7-" + std::to_string(uid) + "-" + std::getenv(qr7::kObjectNamespaceVariable);
}
std::string runtimeObjectFolder(uid_t uid = geteuid())
{
    return qr7test::runtimeFolderOf(uid) + "/qr7-" + std::getenv(qr7::kObjectNamespaceVariable);
}

TEST_F(ObjectNamespaceTest, PlaceDependsOnTheUserAndTheVariableOnly)
{
    // This machine's /run/user decides between the two (the cases below set it up both ways).
    struct stat runtime {};
    const bool hasRuntime = lstat(qr7test::runtimeFolderOf(geteuid()).c_str(), &runtime) == 0;
    const std::string expected = hasRuntime ? runtimeObjectFolder() : fallbackFolder();
    EXPECT_EQ(ns.path(), expected);
    for (int variant : {0, 1, 2}) {
        SCOPED_TRACE(variant);
        Child child([&] {
            scrambleEnvironment(variant);
            return qr7::objectNamespaceDir() == expected ? 0 : 1;
        });
        EXPECT_EQ(child.wait(kWaitMs), 0);
    }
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

// Where the folder lives and when it is refused, with /run/user made up for each case in a mount
// namespace of its own: the runtime folder as the login manager makes it, none, or one that is
// not the user's; the fallback folder in /dev/shm free or made first by another user.
enum class Runtime { None, Own, OtherUsers, Link, File };
struct PlaceCase {
    const char* name;
    Runtime runtime;
    bool fallbackTaken;  // another user made /dev/shm/qr7-<uid>-TAG before us
    bool inRuntime;      // the objects live in the runtime folder (else in /dev/shm)
    const char* refusal; // the refusal, with {runtime} and {fallback} for the folders; null: usable
};

const PlaceCase kPlaces[] = {
    {"NoRuntimeFolderMeansDevShm", Runtime::None, false, false, nullptr},
    {"RuntimeFolder", Runtime::Own, false, true, nullptr},
    {"RuntimeFolderDespiteAFallbackTakenByAnotherUser", Runtime::Own, true, true, nullptr},
    {"FolderTakenByAnotherUserRefusedByName", Runtime::None, true, false,
     "the object folder '{fallback}' is taken by another user (uid 65534); refusing to use it"},
    {"RuntimeFolderOfAnotherUserRefusedNotPassedOver", Runtime::OtherUsers, false, false,
     "the runtime folder '{runtime}' is taken by another user (uid 65534); refusing to use it"},
    {"RuntimeFolderThatIsALinkRefused", Runtime::Link, false, false,
     "the runtime folder '{runtime}' is a symbolic link; refusing to use it"},
    {"RuntimeFolderThatIsAFileRefused", Runtime::File, false, false,
     "the runtime folder '{runtime}' is not a folder; refusing to use it"},
};

void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.name; }

std::string fill(std::string text, const std::string& runtime, const std::string& fallback)
{
    for (const auto& [key, value] : {std::pair<std::string, std::string>{"{runtime}", runtime}, {"{fallback}", fallback}}) {
        const auto at = text.find(key);
        if (at != std::string::npos) text.replace(at, key.size(), value);
    }
    return text;
}

// Every kind of object works and lies in `dir`; "" or what went wrong.
std::string objectsWorkIn(const std::string& dir)
{
    std::string error;
    if (qr7::objectNamespaceDir(&error) != dir) return "folder '" + qr7::objectNamespaceDir() + "', not '" + dir + "' " + error;
    struct stat st {};
    if (lstat(dir.c_str(), &st) != 0 || (st.st_mode & 0777) != 0700 || st.st_uid != geteuid()) return dir + " is not ours with mode 0700";
    auto block = SharedMemory::open("mymemory", 16, &error);
    auto mutex = NamedMutex::open("mymutex", &error);
    auto server = PipeServer::create("TouchPipe", &error);
    auto client = qr7::pipeConnect("TouchPipe", &error);
    auto lock = SingleInstanceLock::acquire("kzp3_dual_app", &error);
    if (!block || !mutex || !server || !client || !lock) return "an object failed: " + error;
    for (const char* f : {"mymemory.shm", "mymutex.shm", "TouchPipe", "kzp3_dual_app.instance"})
        if (!std::filesystem::exists(dir + "/" + f)) return std::string(f) + " is not in " + dir;
    std::string held;
    if (SingleInstanceLock::acquire("kzp3_dual_app", &held) != nullptr || !held.empty())
        return "a held lock is not told from a refused check: '" + held + "'";
    return {};
}

// Every kind of object is refused with `refusal` in its reason; "" or what went wrong.
std::string objectsRefused(const std::string& refusal)
{
    const auto says = [&](const std::string& what, const std::string& error) {
        return error.find(refusal) != std::string::npos ? std::string() : what + " said '" + error + "'\n";
    };
    std::string wrong;
    std::string error;
    if (!qr7::objectNamespaceDir(&error).empty()) wrong += "the folder was given\n";
    wrong += says("the folder", error);
    error.clear();
    if (SharedMemory::open("mymemory", 16, &error)) wrong += "a block opened\n";
    wrong += says("the block", error);
    error.clear();
    if (NamedMutex::open("mymutex", &error)) wrong += "a mutex opened\n";
    wrong += says("the mutex", error);
    error.clear();
    if (PipeServer::create("TouchPipe", &error)) wrong += "a pipe server started\n";
    wrong += says("the pipe server", error);
    error.clear();
    if (qr7::pipeConnect("TouchPipe", &error)) wrong += "a pipe client connected\n";
    wrong += says("the pipe client", error);
    error.clear();
    if (SingleInstanceLock::acquire("kzp3_dual_app", &error)) wrong += "the instance lock was taken\n";
    wrong += says("the instance lock", error);
    std::vector<std::string> logged;
    auto previous = qr7::setLogSink([&](const std::string& m) { logged.push_back(m); });
    const bool taken = SingleInstanceLock::acquire("kzp3_dual_app") != nullptr;
    qr7::setLogSink(previous);
    if (taken || logged.size() != 1) wrong += "without a place for the reason the check did not log it once\n";
    else wrong += says("the logged instance check", logged[0]);
    return wrong;
}

class WhereTheFolderLives : public ::testing::TestWithParam<PlaceCase> {
protected:
    ScopedNamespace ns;
};

TEST_P(WhereTheFolderLives, ByTheRuntimeFolderOnly)
{
    const PlaceCase& c = GetParam();
    if (geteuid() != 0) GTEST_SKIP() << "needs root to set up /run/user and to act as another user";
    const uid_t me = geteuid();
    const std::string runtime = qr7test::runtimeFolderOf(me);
    const std::string fallback = fallbackFolder();
    const std::string inRuntime = runtimeObjectFolder();
    qr7test::ScratchDir elsewhere;  // what XDG_RUNTIME_DIR and a link point at
    if (c.fallbackTaken) {
        Child squatter([&] {
            if (!becomeOtherUser()) return 1;
            return mkdir(fallback.c_str(), 0777) == 0 ? 0 : 2;
        });
        ASSERT_EQ(squatter.wait(kWaitMs), 0);
    }
    const std::string said = qr7test::inPrivateRunUser([&]() -> std::string {
        bool made = true;
        switch (c.runtime) {
        case Runtime::None: break;
        case Runtime::Own: made = qr7test::makeRuntimeFolder(me, me); break;
        case Runtime::OtherUsers: made = qr7test::makeRuntimeFolder(me, kOtherUid); break;
        case Runtime::Link: made = symlink(elsewhere.path().c_str(), runtime.c_str()) == 0; break;
        case Runtime::File: made = close(::open(runtime.c_str(), O_CREAT | O_WRONLY, 0600)) == 0; break;
        }
        if (!made) return "can't make the runtime folder";
        // The environment points elsewhere; it must not count.
        setenv("XDG_RUNTIME_DIR", elsewhere.path().c_str(), 1);
        std::string wrong;
        if (c.refusal == nullptr)
            wrong = objectsWorkIn(c.inRuntime ? inRuntime : fallback);
        else
            wrong = objectsRefused(fill(c.refusal, runtime, fallback));
        // Where the objects live, the other place is left alone; a refused runtime folder is
        // not passed over for /dev/shm.
        if (c.runtime != Runtime::None && !c.fallbackTaken && std::filesystem::exists(fallback))
            wrong += "the fallback folder was made beside a runtime folder\n";
        if (c.fallbackTaken) {
            struct stat st {};
            if (lstat(fallback.c_str(), &st) != 0 || st.st_uid != kOtherUid || !entries(fallback).empty())
                wrong += "the other user's folder was touched\n";
        }
        if (!entries(elsewhere.path()).empty()) wrong += "something went where XDG_RUNTIME_DIR points\n";
        return wrong;
    });
    std::error_code ec;
    std::filesystem::remove_all(fallback, ec);
    if (said.rfind("SKIP: ", 0) == 0) GTEST_SKIP() << said;
    EXPECT_EQ(said, "");
}

INSTANTIATE_TEST_SUITE_P(Cases, WhereTheFolderLives, ::testing::ValuesIn(kPlaces),
                         [](const ::testing::TestParamInfo<PlaceCase>& i) { return std::string(i.param.name); });

// Two users with the same variable still get two namespaces.
TEST_F(ObjectNamespaceTest, TwoUsersNeverMeet)
{
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    Channel ready;
    Channel done;
    std::string otherPath;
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
    std::filesystem::remove_all(fallbackFolder(kOtherUid), ec);
    std::filesystem::remove_all(runtimeObjectFolder(kOtherUid), ec);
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
