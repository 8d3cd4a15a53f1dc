// Local pipes: server and client across processes, reconnection, dead peers, stale socket
// files, and the rules for the private runtime dir.
#include "platform_test_util.h"

#include <qr7platform/local_pipe.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

namespace {

using qr7::PipeConnection;
using qr7::PipeServer;
using qr7::pipeConnect;
using qr7test::Channel;
using qr7test::Child;

constexpr int kWaitMs = 10000;

// Every test gets its own object namespace, so its pipes cannot meet another test's.
class PipeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(scratch.path().empty());
        // A failed write must come back as -1; a SIGPIPE would end the test program instead.
        oldSigpipe = signal(SIGPIPE, SIG_DFL);
    }
    void TearDown() override { signal(SIGPIPE, oldSigpipe); }

    // Reports the reason here, but cannot stop the test because it returns a value. Callers
    // therefore check for null themselves.
    std::unique_ptr<PipeServer> server()
    {
        std::string error;
        auto s = PipeServer::create(name, &error);
        EXPECT_NE(s, nullptr) << error;
        return s;
    }

    qr7test::ScratchDir scratch;
    qr7test::ScopedNamespace ns;
    std::string name = qr7test::uniqueName("pipe");
    sighandler_t oldSigpipe = SIG_DFL;
};

TEST_F(PipeTest, ServerAndClientInTwoProcessesExchange)
{
    auto srv = server();
    ASSERT_NE(srv, nullptr);
    EXPECT_EQ(srv->path(), ns.path() + "/" + name);

    // The server already listens, so it does not matter whether the child connects before or after
    // the parent reaches accept. Each exit code names the step that failed.
    Child client([&] {
        srv.reset(); // the child's copy must not take the name away
        auto c = pipeConnect(name);
        if (!c) return 1;
        if (!c->writeAll("ping", 4)) return 2;
        char answer[5] = {};
        if (c->readSomeFor(answer, 4, kWaitMs) != 4 || std::strcmp(answer, "pong") != 0) return 3;
        return 0;
    });
    auto conn = srv->accept(kWaitMs);
    ASSERT_NE(conn, nullptr);
    // One byte more than is read, and zeroed, so the text is terminated for the comparison.
    char got[5] = {};
    ASSERT_TRUE(conn->readAll(got, 4));
    EXPECT_STREQ(got, "ping");
    ASSERT_TRUE(conn->writeAll("pong", 4));
    EXPECT_EQ(client.wait(kWaitMs), 0);
}

// The server's side is non-blocking; a transfer larger than the socket buffer must still
// arrive whole and in order through writeAll.
TEST_F(PipeTest, WriteAllCarriesMoreThanTheSocketBuffer)
{
    auto srv = server();
    ASSERT_NE(srv, nullptr);
    constexpr std::size_t kSize = 4 << 20;
    Child client([&] {
        auto c = pipeConnect(name);
        if (!c) return 1;
        std::vector<unsigned char> data(kSize);
        if (!c->readAll(data.data(), data.size())) return 2;
        // i * 7 repeats every 256 bytes, so alone it would not show a lost or swapped block. i /
        // 4096 shifts the pattern from block to block: byte 0 is 0 and byte 4096 is 1.
        for (std::size_t i = 0; i < kSize; ++i)
            if (data[i] != static_cast<unsigned char>(i * 7 + i / 4096)) return 3;
        return 0;
    });
    auto conn = srv->accept(kWaitMs);
    ASSERT_NE(conn, nullptr);
    std::vector<unsigned char> data(kSize);
    for (std::size_t i = 0; i < kSize; ++i) data[i] = static_cast<unsigned char>(i * 7 + i / 4096);
    // The transfer can only finish while the child is reading, so the child has to be running by
    // now.
    ASSERT_TRUE(conn->writeAll(data.data(), data.size()));
    EXPECT_EQ(client.wait(30000), 0);
}

TEST_F(PipeTest, ClientDisconnectsAndReconnects)
{
    auto srv = server();
    ASSERT_NE(srv, nullptr);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // One thread can play both sides: connecting completes against the listen queue, before
        // the server accepts.
        auto client = pipeConnect(name);
        ASSERT_NE(client, nullptr);
        auto conn = srv->accept(kWaitMs);
        ASSERT_NE(conn, nullptr);
        EXPECT_FALSE(conn->peerGone());
        // A different byte each round (a, b, c), so data from an earlier connection would be
        // noticed.
        const char byte = static_cast<char>('a' + round);
        ASSERT_EQ(client->writeSome(&byte, 1), 1);
        char got = 0;
        ASSERT_EQ(conn->readSomeFor(&got, 1, kWaitMs), 1);
        EXPECT_EQ(got, byte);

        client.reset();
        EXPECT_TRUE(qr7test::waitUntil([&] { return conn->peerGone(); }, kWaitMs));
        // 0 means the peer closed; -1 would mean the time ran out or the read failed.
        EXPECT_EQ(conn->readSomeFor(&got, 1, kWaitMs), 0) << "end of stream";
    }
}

TEST_F(PipeTest, PeerGoneSeesCloseEvenWithUnreadData)
{
    auto srv = server();
    ASSERT_NE(srv, nullptr);
    auto client = pipeConnect(name);
    ASSERT_NE(client, nullptr);
    auto conn = srv->accept(kWaitMs);
    ASSERT_NE(conn, nullptr);
    ASSERT_EQ(client->writeSome("xyz", 3), 3);
    EXPECT_FALSE(conn->peerGone());
    client.reset();
    // The three bytes are still unread here. A check that waited for the data to be used up first
    // would not see the close.
    EXPECT_TRUE(qr7test::waitUntil([&] { return conn->peerGone(); }, kWaitMs));
    char got[3] = {};
    EXPECT_EQ(conn->readSomeFor(got, 3, kWaitMs), 3) << "checking did not consume the data";
}

TEST_F(PipeTest, NoWaitingClient)
{
    auto srv = server();
    ASSERT_NE(srv, nullptr);
    EXPECT_EQ(srv->tryAccept(), nullptr);
    // No client is waiting, so no limit may produce a connection: neither 0 nor a short wait.
    EXPECT_EQ(srv->accept(0), nullptr);
    EXPECT_EQ(srv->accept(20), nullptr);
    // A waiting client is taken by the next attempt, and only once.
    auto client = pipeConnect(name);
    ASSERT_NE(client, nullptr);
    EXPECT_NE(srv->tryAccept(), nullptr);
    EXPECT_EQ(srv->tryAccept(), nullptr);
}

TEST_F(PipeTest, ReadWithTimeLimitGivesUp)
{
    auto srv = server();
    ASSERT_NE(srv, nullptr);
    auto client = pipeConnect(name);
    ASSERT_NE(client, nullptr);
    auto conn = srv->accept(kWaitMs);
    // The connection has to stay open through the test: if it were closed, the read below would
    // report end of stream instead of running out of time.
    ASSERT_NE(conn, nullptr);
    char got = 0;
    // Cleared so that an ETIMEDOUT left by an earlier call cannot pass the check below.
    errno = 0;
    EXPECT_EQ(client->readSomeFor(&got, 1, 50), -1);
    EXPECT_EQ(errno, ETIMEDOUT);
    EXPECT_EQ(conn->readSomeFor(&got, 1, 0), -1);
}

// A writer whose peer has gone gets -1 and lives on: no SIGPIPE, on either side.
struct DeadPeerCase {
    const char* label;
    bool serverWrites;
    bool useWriteAll;
};

void PrintTo(const DeadPeerCase& c, std::ostream* os) { *os << c.label; }

// The four cases cover both ends of the connection and both ways to write, since each must turn
// the signal into an error by itself.
class PipeDeadPeer : public PipeTest, public ::testing::WithParamInterface<DeadPeerCase> {};

TEST_P(PipeDeadPeer, WriteFailsWithoutSignal)
{
    const DeadPeerCase& c = GetParam();
    // In a child, so a SIGPIPE shows as a signal death instead of ending the whole test program.
    Child writer([&] {
        auto srv = PipeServer::create(name);
        if (!srv) return 1;
        auto client = pipeConnect(name);
        auto conn = srv->accept(kWaitMs);
        if (!client || !conn) return 2;
        // A reference, not a second owner: it names the end that writes, while the next statement
        // closes the other one. With serverWrites the client end goes and conn survives.
        std::unique_ptr<PipeConnection>& survivor = c.serverWrites ? conn : client;
        (c.serverWrites ? client : conn).reset();
        const char data[64] = {};
        for (int i = 0; i < 3; ++i) { // the first write after a close may still be taken
            const bool failed = c.useWriteAll ? !survivor->writeAll(data, sizeof data)
                                              : survivor->writeSome(data, sizeof data) == -1;
            if (failed) return 0;
        }
        // Three writes were accepted with nobody left to read them.
        return 3;
    });
    EXPECT_EQ(writer.wait(kWaitMs), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, PipeDeadPeer,
                         ::testing::Values(DeadPeerCase{"ServerWriteSome", true, false},
                                           DeadPeerCase{"ServerWriteAll", true, true},
                                           DeadPeerCase{"ClientWriteSome", false, false},
                                           DeadPeerCase{"ClientWriteAll", false, true}),
                         [](const auto& info) { return std::string(info.param.label); });

// A client that stops reading must never stall the server: writes report 0 once full.
TEST_F(PipeTest, WriteSomeToFullPeerReturnsZero)
{
    auto srv = server();
    ASSERT_NE(srv, nullptr);
    auto client = pipeConnect(name);
    ASSERT_NE(client, nullptr);
    auto conn = srv->accept(kWaitMs);
    ASSERT_NE(conn, nullptr);
    const std::vector<char> chunk(65536, 'z');
    bool sawFull = false;
    // Partial writes are positive and the loop goes on until one returns 0. The bound of 10000
    // chunks, about 655 MB, turns a pipe that never fills into a failure instead of an endless
    // loop.
    for (int i = 0; i < 10000 && !sawFull; ++i) {
        const ssize_t n = conn->writeSome(chunk.data(), chunk.size());
        ASSERT_GE(n, 0);
        sawFull = n == 0;
    }
    EXPECT_TRUE(sawFull);
    // A full buffer must not be mistaken for a client that has left.
    EXPECT_FALSE(conn->peerGone());
}

TEST_F(PipeTest, StaleSocketFileOfDeadServerIsReplaced)
{
    Channel ready;
    Child crashed([&] {
        auto srv = PipeServer::create(name);
        if (!srv) return 1;
        ready.send('r');
        // Keeps the server alive until it is killed. The kill runs no destructors, which is what
        // leaves the socket file behind.
        pause();
        return 0;
    });
    // The kill must wait for this, or it could come before the file exists.
    ASSERT_EQ(ready.receive(kWaitMs), 'r');
    crashed.killNow();
    const std::string path = ns.path() + "/" + name;
    struct stat st {};
    ASSERT_EQ(lstat(path.c_str(), &st), 0) << "the dead server left its file";
    // The file is there but nobody listens behind it, so connecting fails.
    EXPECT_EQ(pipeConnect(name), nullptr);

    auto srv = server();
    ASSERT_NE(srv, nullptr);
    auto client = pipeConnect(name);
    ASSERT_NE(client, nullptr);
    EXPECT_NE(srv->accept(kWaitMs), nullptr);
}

TEST_F(PipeTest, SecondLiveServerFailsAndFirstKeepsWorking)
{
    auto first = server();
    ASSERT_NE(first, nullptr);
    // A separate process this time: the name must be refused across processes, and with a reason.
    Child second([&] {
        std::string error;
        auto srv = PipeServer::create(name, &error);
        return srv == nullptr && !error.empty() ? 0 : 1;
    });
    EXPECT_EQ(second.wait(kWaitMs), 0);
    // The probe's connection may be waiting; drain it, then a real client still gets through.
    while (first->tryAccept()) {
    }
    auto client = pipeConnect(name);
    ASSERT_NE(client, nullptr);
    auto conn = first->accept(kWaitMs);
    ASSERT_NE(conn, nullptr);
    ASSERT_EQ(client->writeSome("k", 1), 1);
    char got = 0;
    EXPECT_EQ(conn->readSomeFor(&got, 1, kWaitMs), 1);
}

TEST_F(PipeTest, LiveServerKeepsItsNameUntilItEnds)
{
    auto first = server();
    ASSERT_NE(first, nullptr);
    // Someone removed the first server's file: the name still belongs to the live server.
    ASSERT_EQ(unlink(first->path().c_str()), 0);
    // With the file gone, the refusal must come from something the live server still holds.
    EXPECT_EQ(PipeServer::create(name), nullptr);
    // Ending the server releases the name, and the next create works at once.
    first.reset();
    auto successor = server();
    ASSERT_NE(successor, nullptr);
    EXPECT_NE(pipeConnect(name), nullptr);
    successor.reset();
    std::string error;
    // The name must also stop working for clients once its last server has ended.
    EXPECT_EQ(pipeConnect(name, &error), nullptr);
    EXPECT_FALSE(error.empty());
}

TEST_F(PipeTest, FailedSecondServerDoesNotLookLikeAClientToTheFirst)
{
    auto first = server();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(PipeServer::create(name), nullptr);
    // Stricter than the drain loop above, which puts up with a connection left by the check. A
    // finished connect would already be in the queue, so no wait is needed.
    EXPECT_EQ(first->tryAccept(), nullptr) << "the second server's check reached the first as a client";
}

TEST_F(PipeTest, ConnectWithoutServerFails)
{
    std::string error;
    EXPECT_EQ(pipeConnect(name, &error), nullptr);
    EXPECT_FALSE(error.empty());
}

TEST_F(PipeTest, BadNamesRefused)
{
    // None of these names a file directly in the runtime dir: the empty name and the single dot
    // are the dir itself, two dots its parent, and the slash leads into a subfolder.
    for (const std::string bad : {"", "a/b", "..", "."}) {
        SCOPED_TRACE(bad);
        std::string error;
        EXPECT_EQ(PipeServer::create(bad, &error), nullptr);
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(pipeConnect(bad), nullptr);
        EXPECT_TRUE(qr7::pipePath(bad).empty());
    }
}

TEST_F(PipeTest, PathLongerThanSocketAddressRefused)
{
    // Linux allows 108 bytes for a socket path, so 120 characters are too many whatever folder
    // comes before them.
    const std::string longName(120, 'p');
    std::string error;
    EXPECT_EQ(PipeServer::create(longName, &error), nullptr);
    EXPECT_NE(error.find("too long"), std::string::npos) << error;
    EXPECT_EQ(pipeConnect(longName), nullptr);
}

TEST_F(PipeTest, RuntimeDirCreatedPrivate)
{
    std::string error;
    const std::string dir = qr7::pipeRuntimeDir(&error);
    ASSERT_EQ(dir, ns.path()) << error;
    struct stat st {};
    ASSERT_EQ(lstat(dir.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Opened up by hand: closed again.
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    // The second call finds the dir in place, and must tighten its mode from 0755 to 0700 rather
    // than accept or refuse it.
    EXPECT_EQ(qr7::pipeRuntimeDir(), dir);
    ASSERT_EQ(lstat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(qr7::pipePath(name), dir + "/" + name);
}

// A runtime dir that is not plainly ours is never used: pipes there could be read or faked by
// another user.
enum class DirFault { Symlink, OtherOwner, NotADirectory };

struct DirFaultCase {
    const char* label;
    DirFault fault;
    bool needsRoot;
};

void PrintTo(const DirFaultCase& c, std::ostream* os) { *os << c.label; }

class PipeRuntimeDirRefused : public PipeTest, public ::testing::WithParamInterface<DirFaultCase> {};

// Each case prepares the path before anything asks for the runtime dir. It must not exist yet, or
// the mkdir or symlink here would fail.
TEST_P(PipeRuntimeDirRefused, NoPipeThere)
{
    const DirFaultCase& c = GetParam();
    // Only root may give a folder away.
    if (c.needsRoot && geteuid() != 0) GTEST_SKIP() << "needs root to hand a folder to another user";
    const std::string dir = ns.path();
    const std::string elsewhere = scratch.path() + "/elsewhere";
    switch (c.fault) {
    case DirFault::Symlink:
        // The target is a proper private folder of our own, so the link itself is the only thing
        // to object to.
        ASSERT_EQ(mkdir(elsewhere.c_str(), 0700), 0);
        ASSERT_EQ(symlink(elsewhere.c_str(), dir.c_str()), 0);
        break;
    case DirFault::OtherOwner:
        ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
        // The id needs no account behind it; it only has to differ from ours.
        ASSERT_EQ(chown(dir.c_str(), 12345, 12345), 0);
        break;
    case DirFault::NotADirectory: {
        FILE* f = fopen(dir.c_str(), "w");
        ASSERT_NE(f, nullptr);
        fclose(f);
        break;
    }
    }
    std::string error;
    // The refusal must carry through: the dir and the path come back empty, and neither a server
    // nor a client can be made.
    EXPECT_EQ(qr7::pipeRuntimeDir(&error), "");
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(qr7::pipePath(name), "");
    EXPECT_EQ(PipeServer::create(name), nullptr);
    EXPECT_EQ(pipeConnect(name), nullptr);
    struct stat st {};
    // This says something for the symlink case; in the other two the elsewhere folder was never
    // made.
    EXPECT_NE(lstat((elsewhere + "/" + name).c_str(), &st), 0) << "nothing created through the link";
}

INSTANTIATE_TEST_SUITE_P(Cases, PipeRuntimeDirRefused,
                         ::testing::Values(DirFaultCase{"Symlink", DirFault::Symlink, false},
                                           DirFaultCase{"OtherOwner", DirFault::OtherOwner, true},
                                           DirFaultCase{"NotADirectory", DirFault::NotADirectory, false}),
                         [](const auto& info) { return std::string(info.param.label); });

} // namespace
