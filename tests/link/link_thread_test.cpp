// The link with its real worker thread: reports reach the GUI side, value changes reach the
// board, and destroying the link closes the board. Waits are bounded; no test measures time.
#include "link/UsbMiscDevice3.h"

#include "FakeHid.h"

#include <gtest/gtest.h>

#include <chrono>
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

} // namespace
