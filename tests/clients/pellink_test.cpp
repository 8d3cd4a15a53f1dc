// pellink with the application in one process and the product in another: the relay, the
// handle's readiness, the endings and their logs.
#include <pellink.h>

#include <array>
#include <atomic>
#include <chrono>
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
// The tests join these pieces and compare them with the whole log file, so each newline counts.
// kSetUp ends without one because kWaiting brings its own at the front.
const std::string kSetUp =
    "\nWelcome to Norvane SDK for Dovrel\n"
    "DLL -> Client: DLL -> Client setup done successfully\n"
    "DLL -> Client: Waiting for the Client application to get connected to DLL...\n"
    "\nDLL -> Client: DLL -> Client connection done successfully";
const std::string kWaiting =
    "\nDVR -> DLL: Setup done successfully in DLL"
    "\nDVR -> DLL: Waiting for DLL to get connected to DVR";
const std::string kConnected = "\nDVR -> DLL: DVR -> DLL connection done successfully";
// kConnected has no trailing newline, so this text, or kWriteFailed, is expected on the same log
// line, directly after "successfully".
const std::string kEof = "ReadFile failed -- probably EOF\n";
const std::string kWriteFailed = "WriteFile failed\n";


// A pipe read may return fewer bytes than asked for, so the loop collects pieces until size is
// reached. End of file (0) and an error (-1) both give false, with buf possibly part filled.
bool readExactly(int fd, unsigned char* buf, size_t size)
{
    size_t got = 0;
    while (got < size) {
        const ssize_t n = read(fd, buf + got, size - got);
        if (n <= 0) return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

// The product side: connects to "testpipe", retrying for a bounded time.
std::unique_ptr<qr7::PipeConnection> connectProduct()
{
    // The child may not have created the pipe yet, so a null connection means try again. After
    // five seconds the caller gets nullptr and must check it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        if (auto c = qr7::pipeConnect("testpipe")) return c;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return nullptr;
}

bool waitReady()
{
    // startSDKEngine runs on another thread, so readiness can only be polled here.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!isPipeReady()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

std::array<unsigned char, 20> messageBytes(unsigned char seed)
{
    std::array<unsigned char, 20> m{};
    // Byte i is seed + 7i modulo 256: seed 1 gives 1, 8, 15 and so on up to 134. Messages with
    // neighbouring seeds differ at every position, so swapped messages or a lost byte show up in
    // the comparison.
    for (size_t i = 0; i < m.size(); ++i) m[i] = static_cast<unsigned char>(seed + i * 7);
    return m;
}

class PellinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(chdir(dir.path().c_str()), 0);
    }
    void TearDown() override { EXPECT_EQ(chdir("/"), 0); }

    qr7test::TempDir dir;
};

// Application process: runs the engine on a thread and checks what arrives on its handle.
// Exit codes tell the parent which check failed.
int application(int messages, int* engineResult)
{
    // Before the engine starts, the handle must read as -1 and not ready.
    if (isPipeReady() || getHandle() != -1) return 10;
    std::thread engine([engineResult] { *engineResult = startSDKEngine(); });
    if (!waitReady()) {
        // Destroying a joinable std::thread terminates the process, and a join could block on a
        // running engine. Detaching lets the exit code reach the parent.
        engine.detach();
        return 11;
    }
    const int fd = getHandle();
    int code = fd < 0 ? 12 : 0;
    for (int i = 0; code == 0 && i < messages; ++i) {
        unsigned char got[20];
        const auto want = messageBytes(static_cast<unsigned char>(i));
        if (!readExactly(fd, got, sizeof got)) code = 13;
        else if (std::memcmp(got, want.data(), sizeof got) != 0) code = 14;
    }
    if (code != 0) {
        engine.detach();
        return code;
    }
    // The engine returns once the relay ends. Callers may read *engineResult after this join,
    // which orders the write before their read.
    engine.join();
    return 0;
}

TEST_F(PellinkTest, RelaysTheProductsMessagesByteForByteUntilItDisconnects)
{
    qr7test::ChildProcess app([] {
        // The value -5 stands for "never set", so a result of 0 can only come from the engine.
        // Exit code 20 means the messages arrived but the engine returned something else.
        int result = -5;
        const int code = application(3, &result);
        return code != 0 ? code : (result == 0 ? 0 : 20);
    });
    auto product = connectProduct();
    ASSERT_TRUE(product);
    const auto m0 = messageBytes(0), m1 = messageBytes(1), m2 = messageBytes(2);
    ASSERT_TRUE(product->writeAll(m0.data(), 20));
    // A message that arrives in two pieces still reaches the application whole.
    ASSERT_TRUE(product->writeAll(m1.data(), 7));
    // The pause makes it likely that the relay sees 7 bytes first and the other 13 later.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(product->writeAll(m1.data() + 7, 13));
    ASSERT_TRUE(product->writeAll(m2.data(), 20));
    product.reset();  // the product disconnects: the relay ends
    EXPECT_EQ(app.wait(10000), 0);
    EXPECT_EQ(readFile(dir.file("DVRDebug.log")), kSetUp + kWaiting + kConnected + kEof);
}

TEST_F(PellinkTest, ApplicationClosingItsHandleEndsTheRelayWithWriteFailed)
{
    qr7test::ChildProcess app([] {
        int result = -5;
        std::thread engine([&result] { result = startSDKEngine(); });
        if (!waitReady()) {
            engine.detach();
            return 11;
        }
        close(getHandle());
        engine.join();
        return result == 0 ? 0 : 20;
    });
    auto product = connectProduct();
    ASSERT_TRUE(product);
    const auto m = messageBytes(9);
    // The first write may still be taken by the library; a later one fails on its side.
    for (int i = 0; i < 50 && !product->peerGone(); ++i) {
        // The result is ignored because a failing write is expected here. The loop ends when the
        // peer is gone, or after 50 rounds, about half a second of sleeping.
        product->writeAll(m.data(), m.size());
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(app.wait(10000), 0);
    EXPECT_EQ(readFile(dir.file("DVRDebug.log")), kSetUp + kWaiting + kConnected + kWriteFailed);
}

TEST_F(PellinkTest, ASecondProcessWhileTheFirstWaitsGetsItsOwnApplicationPipeButNotTestpipe)
{
    ASSERT_EQ(mkdir("first", 0700), 0);
    ASSERT_EQ(mkdir("second", 0700), 0);
    qr7test::ChildProcess first([] {
        // Each child enters its own folder, which keeps the two DVRDebug.log files apart.
        if (chdir("first") != 0) return 30;
        int result = -5;
        const int code = application(1, &result);
        return code != 0 ? code : (result == 0 ? 0 : 20);
    });
    // Wait until the first process listens on "testpipe".
    const std::string firstLog = dir.file("first/DVRDebug.log");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The text searched for comes from kWaiting. The similar line in kSetUp says "Waiting for the
    // Client", so it cannot end the wait too early.
    while (readFile(firstLog).find("Waiting for DLL") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    qr7test::ChildProcess second([] {
        if (chdir("second") != 0) return 30;
        // No thread is needed, since this call is expected to return 1 instead of relaying. Exit
        // code 40 means it returned 0, and 41 that the result was right but the pipe or handle was
        // not.
        const int result = startSDKEngine();
        // The application pipe still works in the second process.
        return result == 1 && isPipeReady() && getHandle() >= 0 ? 0 : 40 + result;
    });
    EXPECT_EQ(second.wait(10000), 0);
    EXPECT_EQ(readFile(dir.file("second/DVRDebug.log")), kSetUp + "Could not create the pipe\n");

    // The first process is undisturbed.
    auto product = connectProduct();
    ASSERT_TRUE(product);
    const auto m0 = messageBytes(0);
    ASSERT_TRUE(product->writeAll(m0.data(), 20));
    product.reset();
    EXPECT_EQ(first.wait(10000), 0);
}

// Threads of one application starting engines at once share one log: every start must end
// (one at a time gets "testpipe", the others are told it is taken), the application pipe is set
// up once, and no log stream is closed twice or written after it was closed.
TEST_F(PellinkTest, EnginesStartedAtOnceShareOneLogAndEachEnds)
{
    qr7test::ChildProcess app([] {
        constexpr int kRounds = 20;
        constexpr int kThreads = 8;
        for (int round = 0; round < kRounds; ++round) {
            std::atomic<int> ended{0};
            std::atomic<int> bad{0};
            std::atomic<int> relayed{0};
            std::vector<std::thread> engines;
            for (int t = 0; t < kThreads; ++t) {
                engines.emplace_back([&] {
                    const int r = startSDKEngine();
                    if (r == 0) relayed.fetch_add(1);
                    else if (r != 1) bad.fetch_add(1);
                    ended.fetch_add(1);
                });
            }
            // The product connects and goes again, to whichever engine listens, until all ended.
            while (ended.load() < kThreads) {
                if (auto product = qr7::pipeConnect("testpipe")) product.reset();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            for (std::thread& t : engines) t.join();
            if (bad.load() != 0) return 10;
            if (relayed.load() == 0) return 11;
            if (!isPipeReady() || getHandle() < 0) return 12;
        }
        return 0;
    });
    EXPECT_EQ(app.wait(60000), 0);
    // The latest start's log holds the lines of the engines still running then, whole: with
    // every known line taken out, nothing is left. Each line is one write of the engine, and
    // the writes of engines running at once may come in any order, so the lines are taken out
    // one by one (the two of kWaiting, too, may have another engine's between them).
    std::string log = readFile(dir.file("DVRDebug.log"));
    EXPECT_FALSE(log.empty());
    const std::string setUpDone = "\nDVR -> DLL: Setup done successfully in DLL";
    ASSERT_EQ(kWaiting.rfind(setUpDone, 0), 0u);
    const std::string waiting = kWaiting.substr(setUpDone.size());
    for (const std::string& line : {kSetUp, setUpDone, waiting, kConnected, kEof, std::string("Could not create the pipe\n")}) {
        for (auto at = log.find(line); at != std::string::npos; at = log.find(line)) log.erase(at, line.size());
    }
    EXPECT_EQ(log, "");
}

} // namespace
