// The link with its real worker thread: reports reach the GUI side, value changes reach the
// board, and destroying the link closes the board. Waits are bounded; no test measures time.
#include "link/UsbMiscDevice3.h"

#include "ChildProcess.h"
#include "FakeHid.h"

#include <qr7platform/log.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sys/resource.h>
#include <functional>
#include <thread>

namespace {

using qr7test::FakeHidBackend;
using qr7test::FakeHidBoard;

bool waitFor(const std::function<bool()>& pred, int timeoutMs = 10000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

std::vector<uint8_t> report(uint8_t tag)
{
    std::vector<uint8_t> r(65, tag);
    r[0] = 0;
    r[1] = 1;
    return r;
}

TEST(LinkThread, MovesReportsInAndClosesTheBoardWhenDestroyed)
{
    FakeHidBackend backend;
    auto board = backend.addBoard(0x102E, 0x000A, 65, 65);
    for (int i = 0; i < 50; ++i) board->queueReport(report(static_cast<uint8_t>(i + 1)));
    {
        UsbMiscDevice3 link(backend);
        ASSERT_TRUE(link.HasThread());
        link.SetConnectWanted(1);
        ASSERT_TRUE(waitFor([&] { return board->counts().openHandles == 2; }));

        std::vector<int> tags;
        uint8_t bytes[512];
        ASSERT_TRUE(waitFor([&] {
            int count = 0, size = 0;
            while (link.TakeReport(&count, &size, bytes)) {
                if (count == 64 && size == 1) tags.push_back(bytes[2]);
            }
            return tags.size() >= 50u;
        }));
        for (int i = 0; i < 50; ++i) EXPECT_EQ(tags[static_cast<std::size_t>(i)], i + 1);
        EXPECT_EQ(board->counts().openHandles, 2);
    }
    // The destructor returned after the worker closed the board.
    EXPECT_EQ(board->counts().openHandles, 0);
}

// The GUI thread changes the seven values as fast as it can while the worker reads them; the
// board always ends up with the last values, and every report it got is well formed. Run under
// ThreadSanitizer this also shows the shared values are race-free.
TEST(LinkThread, ValueChangesFromAnotherThreadAllReachTheBoard)
{
    FakeHidBackend backend;
    auto board = backend.addBoard(0x102E, 0x000A, 65, 16);
    UsbMiscDevice3 link(backend);
    link.SetConnectWanted(1);
    ASSERT_TRUE(waitFor([&] { return board->counts().openHandles == 2; }));

    for (int round = 0; round < 3; ++round) {
        for (int k = 0; k < 5000; ++k) {
            link.SetScanSetting(k & 1, k);
            link.SetBoardValues(k, k + 1, k + 2, k + 3, k + 4);
        }
        const uint8_t last = static_cast<uint8_t>(4999 + round);
        link.SetBoardValues(last, 1, 2, 3, last);
        ASSERT_TRUE(waitFor([&] {
            const auto w = board->written();
            return !w.empty() && w.back()[4] == last && w.back()[5] == 1 && w.back()[8] == last;
        })) << "round " << round;
    }
    for (const auto& w : board->written()) {
        ASSERT_EQ(w.size(), 16u);
        EXPECT_EQ(w[0], 0);
        EXPECT_EQ(w[1], 1);
        for (std::size_t i = 9; i < w.size(); ++i) EXPECT_EQ(w[i], 0);
    }
}

TEST(LinkThread, DestroyingWithoutABoardReturns)
{
    FakeHidBackend backend;
    UsbMiscDevice3 link(backend);
    link.SetConnectWanted(1);
    ASSERT_TRUE(waitFor([&] { return backend.enumerations() >= 2; }));
}


#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define QR7_LINK_CAN_LIMIT_ADDRESS_SPACE 1
#endif

// Without room for a thread's stack the link says so and runs on without a thread. Run in a
// fresh process (the address-space limit must not touch this one, and a fork would inherit
// the stacks of earlier tests' threads, which the C library keeps for reuse).
int threadlessLinkBody()
{
    std::string logged;
    qr7::setLogSink([&logged](const std::string& m) { logged += m; });
    FakeHidBackend backend;
    auto board = backend.addBoard(0x102E, 0x000A, 65, 65);
    long sizeKb = 0;
    {
        std::ifstream status("/proc/self/status");
        std::string key;
        while (status >> key) {
            if (key == "VmSize:") {
                status >> sizeKb;
                break;
            }
        }
    }
    if (sizeKb <= 0) return 10;
    const rlim_t limit = static_cast<rlim_t>(sizeKb + 1024) * 1024; // far below a thread stack
    rlimit rl{limit, limit};
    if (setrlimit(RLIMIT_AS, &rl) != 0) return 11;
    bool hasThread = true;
    {
        UsbMiscDevice3 link(backend);
        hasThread = link.HasThread();
        link.SetConnectWanted(1);
    }
    if (hasThread) return 12;
    if (logged != "Can't create thread!") return 13;
    return board->counts().opens == 0 ? 0 : 14;
}

TEST(LinkThread, NoThreadIsReportedAndLeavesTheLinkInert)
{
#ifndef QR7_LINK_CAN_LIMIT_ADDRESS_SPACE
    GTEST_SKIP() << "the sanitizers' shadow memory does not allow an address-space limit";
#else
    if (std::getenv("QR7_LINK_THREADLESS_CHILD") != nullptr) std::_Exit(threadlessLinkBody());
    qr7test::ChildProcess child([] {
        setenv("QR7_LINK_THREADLESS_CHILD", "1", 1);
        execl("/proc/self/exe", "link_tests", "--gtest_filter=LinkThread.NoThreadIsReportedAndLeavesTheLinkInert",
              static_cast<char*>(nullptr));
        return 20;
    });
    ASSERT_TRUE(child.started());
    EXPECT_EQ(child.wait(20000), 0);
#endif
}

} // namespace
