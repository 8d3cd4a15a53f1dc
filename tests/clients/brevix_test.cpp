// brevix against a real pipe server in another process: the connection, the log and the
// messages read from the returned descriptor.
#include <brevix.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <qr7platform/local_pipe.h>

#include "ChildProcess.h"
#include "TempDir.h"

namespace {
using qr7test::readFile;
// Each test plays the server of "TouchPipe" while a child process calls getHandle as a client
// application would. The child cannot report test failures itself, so its exit code carries the
// result, and 0 means success. Most tests then compare QR7Debug.log, which is written to the
// working directory, with these texts. The log is read only after the child has ended, so it is
// complete by then.
const std::string kWelcome = "\nWelcome to Norvane SDK for Brevix QR7 driver\n";
const std::string kConnecting = "\nConnecting To Brevix QR7 driver.........\n";
const std::string kSuccess = "\nConnection Successfull...............\n";


BrevixTouchMessage message(int32_t frame, int32_t status, float x, float y, int32_t finger)
{
    return BrevixTouchMessage{frame, status, x, y, finger};
}

// Reads exactly one 20-byte message from fd.
bool readMessage(int fd, BrevixTouchMessage* msg)
{
    unsigned char buf[20];
    size_t got = 0;
    // A pipe may deliver fewer bytes than asked for, so reading goes on until all 20 are in. End
    // of stream or an error part way through gives false and leaves msg unchanged.
    while (got < sizeof buf) {
        const ssize_t n = read(fd, buf + got, sizeof buf - got);
        if (n <= 0) return false;
        got += static_cast<size_t>(n);
    }
    std::memcpy(msg, buf, sizeof buf);
    return true;
}

class BrevixTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(chdir(dir.path().c_str()), 0);
    }
    void TearDown() override { EXPECT_EQ(chdir("/"), 0); }

    qr7test::TempDir dir;
};

TEST_F(BrevixTest, ConnectsToARunningServerAndReadsWholeMessages)
{
    // Five fields of four bytes and no padding. This also makes the memcmp below valid, since
    // there are no unused bytes that could differ.
    static_assert(sizeof(BrevixTouchMessage) == 20, "wire layout");
    auto server = qr7::PipeServer::create("TouchPipe");
    ASSERT_TRUE(server);

    const BrevixTouchMessage sent[3] = {message(7, 2, 100.0f, 65535.0f, 1),
                                        message(7, 1, 0.0f, 0.0f, 2),
                                        message(999, 999, 999.0f, 999.0f, 0)};
    // Exit code 1 means no connection, 2 a message cut short and 3 wrong bytes. Messages are
    // compared in the order sent, so lost or shifted bytes show up as well.
    qr7test::ChildProcess client([&] {
        const int fd = getHandle();
        if (fd < 0) return 1;
        for (const BrevixTouchMessage& want : sent) {
            BrevixTouchMessage got{};
            if (!readMessage(fd, &got)) return 2;
            if (std::memcmp(&got, &want, sizeof got) != 0) return 3;
        }
        close(fd);
        return 0;
    });
    auto connection = server->accept(5000);
    ASSERT_TRUE(connection);
    // Back to back in one write: the reader must still see whole 20-byte units.
    ASSERT_TRUE(connection->writeAll(sent, sizeof sent));
    EXPECT_EQ(client.wait(10000), 0);
    EXPECT_EQ(readFile(dir.file("QR7Debug.log")), kWelcome + kConnecting + kSuccess);
}

TEST_F(BrevixTest, WaitsForAServerThatStartsLaterAndLogsConnectingOnce)
{
    // The client starts before the pipe exists, so getHandle has to keep trying. The exact
    // comparison of the log at the end shows that the retries add no further lines.
    qr7test::ChildProcess client([] {
        const int fd = getHandle();
        return fd >= 0 ? 0 : 1;
    });
    // Long enough for many connection attempts to fail first.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto server = qr7::PipeServer::create("TouchPipe");
    ASSERT_TRUE(server);
    auto connection = server->accept(5000);
    ASSERT_TRUE(connection);
    EXPECT_EQ(client.wait(10000), 0);
    EXPECT_EQ(readFile(dir.file("QR7Debug.log")), kWelcome + kConnecting + kSuccess);
}

TEST_F(BrevixTest, SecondCallRewritesTheLogWithoutTheConnectingLine)
{
    auto server = qr7::PipeServer::create("TouchPipe");
    ASSERT_TRUE(server);
    // The first call logs the connecting line, and the second starts the file afresh without it,
    // so only the welcome and success texts remain.
    qr7test::ChildProcess client([] {
        const int first = getHandle();
        const int second = getHandle();
        // Both descriptors are still open here. Had the first been closed earlier, the system
        // could hand out the same number again and the comparison would prove nothing.
        if (first < 0 || second < 0 || first == second) return 1;
        close(first);
        close(second);
        return 0;
    });
    // Each getHandle call makes its own connection, so the server has to accept twice.
    auto a = server->accept(5000);
    auto b = server->accept(5000);
    EXPECT_TRUE(a);
    EXPECT_TRUE(b);
    EXPECT_EQ(client.wait(10000), 0);
    EXPECT_EQ(readFile(dir.file("QR7Debug.log")), kWelcome + kSuccess);
}

TEST_F(BrevixTest, UnwritableLogDoesNotStopTheConnection)
{
    // A folder in the log's place: the log cannot be opened.
    ASSERT_EQ(mkdir(dir.file("QR7Debug.log").c_str(), 0700), 0);
    auto server = qr7::PipeServer::create("TouchPipe");
    ASSERT_TRUE(server);
    // The exit code depends only on the descriptor, so a log that cannot be opened must not turn
    // into a failed call.
    qr7test::ChildProcess client([] { return getHandle() >= 0 ? 0 : 1; });
    auto connection = server->accept(5000);
    EXPECT_TRUE(connection);
    EXPECT_EQ(client.wait(10000), 0);
}

// Threads of one application calling getHandle at once share one log: each call must still
// get its own connection, and the log must end whole (no stream closed twice).
TEST_F(BrevixTest, ThreadsCallingAtOnceEachGetAConnection)
{
    auto server = qr7::PipeServer::create("TouchPipe");
    ASSERT_TRUE(server);
    // Being constexpr, the two counts can be used in the child's lambda although it captures
    // nothing.
    constexpr int kThreads = 8;
    constexpr int kCalls = 25;
    qr7test::ChildProcess client([] {
        // The threads only count failures here. The total is read after all of them have been
        // joined.
        std::atomic<int> bad{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&] {
                for (int i = 0; i < kCalls; ++i) {
                    const int fd = getHandle();
                    if (fd < 0) bad.fetch_add(1);
                    else close(fd);
                }
            });
        }
        for (std::thread& t : threads) t.join();
        return bad.load() == 0 ? 0 : 1;
    });
    int accepted = 0;
    // Expects 8 · 25 = 200 connections, each released at the end of its turn. A failed accept ends
    // the loop early, and the count below then falls short.
    while (accepted < kThreads * kCalls) {
        auto connection = server->accept(10000);
        if (!connection) break;
        ++accepted;
    }
    EXPECT_EQ(accepted, kThreads * kCalls);
    EXPECT_EQ(client.wait(20000), 0);
    const std::string log = readFile(dir.file("QR7Debug.log"));
    // The order of the threads is not fixed, so the log is not compared as a whole. It must begin
    // with the welcome text, as rfind from position 0 matches only at the start, and contain a
    // success line.
    EXPECT_EQ(log.rfind(kWelcome, 0), 0u) << log;
    EXPECT_NE(log.find(kSuccess), std::string::npos) << log;
}

} // namespace
