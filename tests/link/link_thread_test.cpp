// The link with its real worker thread: reports reach the GUI side, value changes reach the
// board, and destroying the link closes the board. Waits are bounded; no test measures time.
#include "link/UsbMiscDevice3.h"

#include "BlockedWriteSocket.h"
#include "PipeBoardBackend.h"
#include "ChildProcess.h"
#include "FakeHid.h"

#include <qr7platform/log.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sys/resource.h>
#include <functional>
#include <thread>
#include <unistd.h>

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


// A hidraw write waits in the kernel until the board takes the report (up to 5 s on USB, for
// ever here). While it waits, input reports still reach the GUI side in order, value changes
// are taken, and stopping the link returns without waiting for the board; once stopped, the
// write's descriptor is closed as soon as the board lets the write through.
TEST(LinkThread, ABoardThatTakesNoOutputReportHoldsUpNeitherReadsNorStop)
{
    qr7test::BlockedWriteSocket board;
    ASSERT_TRUE(board.ok());
    ASSERT_GT(board.fill(), 0);
    int feed[2];
    ASSERT_EQ(pipe2(feed, O_CLOEXEC), 0);
    ASSERT_EQ(fcntl(feed[0], F_SETFL, O_NONBLOCK), 0);
    qr7test::PipeBoardBackend backend(feed[0], board.deviceEnd());

    auto link = std::make_unique<UsbMiscDevice3>(backend);
    // Should the link wait on the board after all, the board takes reports again before the
    // link is destroyed, so a failing run ends instead of hanging.
    struct LetWritesThrough {
        qr7test::BlockedWriteSocket& board;
        ~LetWritesThrough() { board.drain(); }
    } letThrough{board};

    link->SetConnectWanted(1);
    ASSERT_TRUE(waitFor([&] { return backend.opens() == 2; }));
    uint8_t bytes[512];
    for (int k = 1; k <= 30; ++k) {
        std::vector<uint8_t> onWire(64, static_cast<uint8_t>(k));
        onWire[0] = 1;
        ASSERT_EQ(write(feed[1], onWire.data(), onWire.size()), 64);
        link->SetBoardValues(k, k, k, k, k);
        int got = -1;
        ASSERT_TRUE(waitFor([&] {
            int count = 0, size = 0;
            while (link->TakeReport(&count, &size, bytes)) {
                if (count == 64 && size == 1 && bytes[0] == 1) got = bytes[1];
            }
            return got == k;
        })) << "report " << k << " was held up (last seen " << got << ")";
    }

    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
        link.reset();
        stopped.store(true);
    });
    const bool prompt = waitFor([&] { return stopped.load(); });
    if (!prompt) board.drain();
    stopper.join();
    EXPECT_TRUE(prompt) << "stopping waited for the board to take the output report";
    EXPECT_EQ(backend.opens(), 2) << "write trouble never closes the board";

    // The board takes reports again: what was stuck goes out, well formed, then the end closes.
    close(board.takeDeviceEnd());
    close(feed[0]);
    close(feed[1]);
    bool closed = false;
    int reports = 0;
    for (;;) {
        const std::vector<uint8_t> r = board.nextReport(10000, &closed);
        if (r.empty()) break;
        ++reports;
        ASSERT_EQ(r.size(), 65u);
        EXPECT_EQ(r[0], 0);
        EXPECT_EQ(r[1], 1);
    }
    EXPECT_TRUE(closed) << "the write descriptor was left open";
    EXPECT_LE(reports, 2) << "one write under way and at most one waiting";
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
        execl("/proc/self/exe", "link_thread_tests", "--gtest_filter=LinkThread.NoThreadIsReportedAndLeavesTheLinkInert",
              static_cast<char*>(nullptr));
        return 20;
    });
    ASSERT_TRUE(child.started());
    EXPECT_EQ(child.wait(20000), 0);
#endif
}

} // namespace
