// The link worker's passes on a virtual clock against the scriptable fake board.
#include "link/UsbMiscDevice3.h"

#include "FakeHid.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

using qr7test::FakeHidBackend;
using qr7test::FakeHidBoard;
using qr7test::FakeRead;

std::vector<uint8_t> inputReport(int length, uint8_t type, uint8_t tag)
{
    std::vector<uint8_t> r(static_cast<std::size_t>(length), 0);
    r[0] = 0; // report id
    r[1] = type;
    for (int i = 2; i < length; ++i) r[static_cast<std::size_t>(i)] = static_cast<uint8_t>(tag + i);
    return r;
}

class LinkWorker : public ::testing::Test {
protected:
    LinkWorker() : link(backend, clock) {}

    std::shared_ptr<FakeHidBoard> addBoard(uint16_t in = 65, uint16_t out = 65)
    {
        return backend.addBoard(0x102E, 0x000A, in, out);
    }

    void start(bool wanted = true)
    {
        link.SetConnectWanted(wanted ? 1 : 0);
        link.BeginThread();
    }

    // One pass, then `ms` more of virtual time (the pass itself may have slept).
    void pass(uint32_t ms = 0)
    {
        ASSERT_TRUE(link.RunPass());
        clock.advance(ms);
    }

    // Passes until pred holds; false when it did not within maxPasses.
    bool passUntil(const std::function<bool()>& pred, int maxPasses = 20000, uint32_t ms = 0)
    {
        for (int i = 0; i < maxPasses; ++i) {
            if (pred()) return true;
            if (!link.RunPass()) return false;
            clock.advance(ms);
        }
        return pred();
    }

    void connect(const std::shared_ptr<FakeHidBoard>& board)
    {
        start();
        ASSERT_TRUE(passUntil([&] { return link.IsConnected(); }, 10));
        (void)board;
    }

    struct Entry {
        int count = -1, size = -1;
        std::vector<uint8_t> bytes;
    };
    std::vector<Entry> drain()
    {
        std::vector<Entry> all;
        Entry e;
        uint8_t buf[512];
        while (link.TakeReport(&e.count, &e.size, buf)) {
            e.bytes.assign(buf, buf + e.count * e.size);
            all.push_back(e);
        }
        return all;
    }

    qr7::VirtualClock clock;
    FakeHidBackend backend;
    UsbMiscDevice3Inner link;
};

// Without a board the worker sleeps 100 ms per pass and tries whenever more than 100 ms of
// poll time have gathered: every second pass when a pass takes exactly 100 ms, every pass
// when it takes a little longer.
TEST_F(LinkWorker, WithoutABoardTriesAgainAfterMoreThan100ms)
{
    struct Case {
        uint32_t extraMs;
        int expectedGap;
    };
    for (const Case& c : {Case{0, 2}, Case{1, 1}, Case{40, 1}}) {
        SCOPED_TRACE(c.extraMs);
        qr7::VirtualClock localClock;
        FakeHidBackend localBackend;
        UsbMiscDevice3Inner worker(localBackend, localClock);
        worker.SetConnectWanted(1);
        worker.BeginThread();
        std::vector<int> attemptPasses;
        uint32_t lastAttemptTick = 0;
        for (int i = 0; i < 40; ++i) {
            const int before = localBackend.enumerations();
            const uint32_t tick = localClock.tickMs();
            ASSERT_TRUE(worker.RunPass());
            localClock.advance(c.extraMs);
            if (localBackend.enumerations() != before) {
                if (!attemptPasses.empty()) {
                    EXPECT_EQ(i - attemptPasses.back(), c.expectedGap);
                    EXPECT_GT(tick - lastAttemptTick, 100u);
                }
                attemptPasses.push_back(i);
                lastAttemptTick = tick;
            }
        }
        EXPECT_GE(attemptPasses.size(), 40u / static_cast<unsigned>(c.expectedGap) - 2);
        EXPECT_FALSE(worker.IsConnected());
        EXPECT_EQ(worker.Queue().Used(), 0);
    }
}

TEST_F(LinkWorker, NoAttemptWhileNoConnectionIsWanted)
{
    addBoard();
    start(false);
    for (int i = 0; i < 30; ++i) pass();
    EXPECT_EQ(backend.enumerations(), 0);
    EXPECT_FALSE(link.IsConnected());
}

// Plugging in: the next attempt opens the board, the queue holds only the marker, and the
// first output report carries the current values with zeros from byte 9 on.
TEST_F(LinkWorker, PluggingInOpensAndWritesTheOutputReportAtOnce)
{
    for (uint16_t outLength : {uint16_t{9}, uint16_t{20}, uint16_t{65}}) {
        SCOPED_TRACE(outLength);
        qr7::VirtualClock localClock;
        FakeHidBackend localBackend;
        UsbMiscDevice3Inner worker(localBackend, localClock);
        auto board = localBackend.addBoard(0x102E, 0x000A, 65, outLength);
        board->unplug();
        worker.SetScanSetting(0, 0x1234);
        worker.SetScanSetting(1, 77);
        worker.SetBoardValues(5, 0x101, 2, 3, 200);
        worker.SetConnectWanted(1);
        worker.BeginThread();
        for (int i = 0; i < 6; ++i) ASSERT_TRUE(worker.RunPass());
        EXPECT_FALSE(worker.IsConnected());

        board->plug();
        int passes = 0;
        while (!worker.IsConnected() && passes < 3) {
            ASSERT_TRUE(worker.RunPass());
            ++passes;
        }
        ASSERT_TRUE(worker.IsConnected());
        EXPECT_EQ(worker.InputLength(), 65);
        EXPECT_EQ(worker.OutputLength(), outLength);

        const auto written = board->written();
        ASSERT_EQ(written.size(), 1u);
        std::vector<uint8_t> expected(outLength, 0);
        const uint8_t head[9] = {0, 1, 0x34, 77, 5, 0x01, 2, 3, 200};
        std::copy(head, head + 9, expected.begin());
        EXPECT_EQ(written[0], expected);

        EXPECT_EQ(worker.Queue().Used(), 1);
        int count = -1, size = -1;
        uint8_t buf[512];
        ASSERT_TRUE(worker.TakeReport(&count, &size, buf));
        EXPECT_EQ(count, 0);
        EXPECT_EQ(size, 1);
    }
}

// Losing the board: reads that fail close the link after a little more than a second of
// virtual time, the queue goes back to the marker, and the worker looks for the board again.
TEST_F(LinkWorker, FailingReadsCloseAfterAboutOneSecondAndTheLinkComesBack)
{
    enum class Loss { Unplugged, StillListedButFailing };
    for (Loss loss : {Loss::Unplugged, Loss::StillListedButFailing}) {
        SCOPED_TRACE(static_cast<int>(loss));
        qr7::VirtualClock localClock;
        FakeHidBackend localBackend;
        UsbMiscDevice3Inner worker(localBackend, localClock);
        auto board = localBackend.addBoard(0x102E, 0x000A, 65, 65);
        for (int i = 0; i < 5; ++i) board->queueReport(inputReport(65, 1, static_cast<uint8_t>(i)));
        worker.SetConnectWanted(1);
        worker.BeginThread();
        for (int i = 0; i < 20; ++i) ASSERT_TRUE(worker.RunPass());
        ASSERT_TRUE(worker.IsConnected());
        EXPECT_EQ(worker.Queue().Used(), 6); // marker and five reports

        const uint32_t lostAt = localClock.tickMs();
        if (loss == Loss::Unplugged) board->unplug();
        else board->setReadsFail(true);
        int passes = 0;
        while (worker.IsConnected() && passes < 100000) {
            ASSERT_TRUE(worker.RunPass());
            ++passes;
        }
        ASSERT_FALSE(worker.IsConnected());
        const uint32_t closedAfter = localClock.tickMs() - lostAt;
        EXPECT_GE(closedAfter, 1000u);
        EXPECT_LT(closedAfter, 1100u);
        EXPECT_EQ(board->counts().openHandles, 0);

        if (loss == Loss::StillListedButFailing) {
            // Still listed: the next attempt, due at once, opens it again.
            ASSERT_TRUE(worker.RunPass());
            EXPECT_TRUE(worker.IsConnected());
            continue;
        }
        // The next pass notices the change: only the marker is left, and nothing is found.
        ASSERT_TRUE(worker.RunPass());
        EXPECT_FALSE(worker.IsConnected());
        EXPECT_EQ(worker.Queue().Used(), 1);

        board->plug();
        board->clearWritten();
        passes = 0;
        while (!worker.IsConnected() && passes < 5) {
            ASSERT_TRUE(worker.RunPass());
            ++passes;
        }
        EXPECT_TRUE(worker.IsConnected());
        EXPECT_EQ(board->written().size(), 1u);
        EXPECT_EQ(worker.Queue().Used(), 1);
    }
}

// A board that is present but silent stays open: its read is cancelled and issued again
// every 100 ms, for as long as it stays silent.
TEST_F(LinkWorker, SilentBoardStaysOpenAndItsReadIsReissuedEvery100ms)
{
    auto board = addBoard();
    connect(board);
    const auto before = board->counts();
    const uint32_t start = clock.tickMs();
    while (clock.tickMs() - start < 5000) {
        pass(1);
        ASSERT_TRUE(link.IsConnected());
        ASSERT_LE(link.ReadIdleTime(), 106);
    }
    const auto after = board->counts();
    const int reissued = after.readsStarted - before.readsStarted;
    EXPECT_GE(reissued, 45);
    EXPECT_LE(reissued, 50);
    EXPECT_GE(after.readCancels - before.readCancels, reissued - 1);
    EXPECT_EQ(link.Queue().Used(), 1);
}

// Only complete reports whose type byte is not 0 reach the queue, without their report-ID
// byte; pending reads that complete later are delivered too.
TEST_F(LinkWorker, DeliversOnlyCompleteReportsOfANonZeroType)
{
    auto board = addBoard();
    board->queueRead(FakeRead::report(inputReport(65, 1, 10)));   // delivered
    board->queueRead(FakeRead::report(inputReport(40, 2, 20)));   // short: dropped
    board->queueRead(FakeRead::report(inputReport(65, 0, 30)));   // type 0: dropped
    board->queueRead(FakeRead::pend());
    board->queueRead(FakeRead::report(inputReport(65, 3, 40)));   // completes while pending
    board->queueRead(FakeRead::fail());
    board->queueRead(FakeRead::report(inputReport(65, 9, 50)));   // after the failed read
    connect(board);
    ASSERT_TRUE(passUntil([&] { return board->scriptLeft() == 0; }, 200));
    pass();

    const auto entries = drain();
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].count, 0); // marker
    const uint8_t types[3] = {1, 3, 9};
    const uint8_t tags[3] = {10, 40, 50};
    for (int i = 0; i < 3; ++i) {
        const auto expected = inputReport(65, types[i], tags[i]);
        EXPECT_EQ(entries[1 + i].count, 64);
        EXPECT_EQ(entries[1 + i].size, 1);
        EXPECT_EQ(entries[1 + i].bytes, std::vector<uint8_t>(expected.begin() + 1, expected.end()));
    }
    EXPECT_TRUE(link.IsConnected());
}

// Right after a connection the marker takes one of the 100 places; later reports are dropped
// while nobody takes any.
TEST_F(LinkWorker, FullQueueDropsNewReports)
{
    auto board = addBoard();
    for (int i = 0; i < 101; ++i) board->queueReport(inputReport(65, 1, static_cast<uint8_t>(i)));
    connect(board);
    ASSERT_TRUE(passUntil([&] { return board->scriptLeft() == 0; }, 500));
    const auto entries = drain();
    ASSERT_EQ(entries.size(), 100u);
    EXPECT_EQ(entries[0].count, 0);
    for (int i = 1; i < 100; ++i) EXPECT_EQ(entries[static_cast<std::size_t>(i)].bytes[1], static_cast<uint8_t>(i - 1 + 2));
}

// Changes from the GUI side go out at the next pass; unchanged values only with the
// once-a-second repeat.
TEST_F(LinkWorker, ChangesAreSentAtTheNextPassAndRepeatedOnceASecond)
{
    struct Case {
        const char* name;
        std::function<void(UsbMiscDevice3Inner&)> change;
        bool sends;
        uint8_t byte;
        int index;
    };
    const std::vector<Case> cases = {
        {"p1", [](UsbMiscDevice3Inner& l) { l.SetBoardValues(6, 99, 3, 4, 5); }, true, 99, 5},
        {"sequence", [](UsbMiscDevice3Inner& l) { l.SetBoardValues(6, 2, 3, 4, 0x1FF); }, true, 0xFF, 8},
        {"sameFive", [](UsbMiscDevice3Inner& l) { l.SetBoardValues(6, 2, 3, 4, 5); }, false, 0, 0},
        {"edgePreScale", [](UsbMiscDevice3Inner& l) { l.SetScanSetting(0, 12); }, true, 12, 2},
        {"centrePreScale", [](UsbMiscDevice3Inner& l) { l.SetScanSetting(1, 13); }, true, 13, 3},
        {"sameScanSetting", [](UsbMiscDevice3Inner& l) { l.SetScanSetting(0, 7); }, false, 0, 0},
        {"scanSettingIndex2", [](UsbMiscDevice3Inner& l) { l.SetScanSetting(2, 50); }, false, 0, 0},
        {"scanSettingIndexNegative", [](UsbMiscDevice3Inner& l) { l.SetScanSetting(-1, 50); }, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qr7::VirtualClock localClock;
        FakeHidBackend localBackend;
        UsbMiscDevice3Inner worker(localBackend, localClock);
        auto board = localBackend.addBoard(0x102E, 0x000A, 65, 65);
        worker.SetScanSetting(0, 7);
        worker.SetBoardValues(6, 2, 3, 4, 5);
        worker.SetConnectWanted(1);
        worker.BeginThread();
        for (int i = 0; i < 5; ++i) {
            ASSERT_TRUE(worker.RunPass());
            localClock.advance(10);
        }
        ASSERT_TRUE(worker.IsConnected());
        board->clearWritten();

        c.change(worker);
        ASSERT_TRUE(worker.RunPass());
        localClock.advance(10);
        ASSERT_TRUE(worker.RunPass());
        localClock.advance(10);
        auto written = board->written();
        if (c.sends) {
            ASSERT_EQ(written.size(), 1u);
            EXPECT_EQ(written[0][static_cast<std::size_t>(c.index)], c.byte);
        } else {
            EXPECT_TRUE(written.empty());
        }

        // The same values again: nothing until the repeat.
        board->clearWritten();
        const uint32_t from = localClock.tickMs();
        while (localClock.tickMs() - from < 900) {
            c.change(worker);
            ASSERT_TRUE(worker.RunPass());
            localClock.advance(10);
        }
        EXPECT_TRUE(board->written().empty());
        while (localClock.tickMs() - from < 1200) {
            ASSERT_TRUE(worker.RunPass());
            localClock.advance(10);
        }
        EXPECT_EQ(board->written().size(), 1u);
    }
}

// Write errors never disconnect: a failed or stuck write is cancelled and written again.
TEST_F(LinkWorker, FailedAndStuckWritesAreRetriedWithoutDisconnecting)
{
    auto board = addBoard();
    board->setWriteMode(FakeHidBoard::WriteMode::Fail);
    board->queueReport(inputReport(65, 1, 0));
    connect(board);
    for (int i = 0; i < 20; ++i) pass(10);
    EXPECT_TRUE(link.IsConnected());
    EXPECT_TRUE(link.WritePending());
    EXPECT_GE(board->counts().writeCancels, 5);
    EXPECT_TRUE(board->written().empty());

    // A write that hangs is given up after 100 ms and issued again.
    board->setWriteMode(FakeHidBoard::WriteMode::Pend);
    ASSERT_TRUE(passUntil([&] { return link.WriteState() == UsbMiscDevice3Inner::kPending; }, 10));
    const int started = board->counts().writesStarted;
    const uint32_t from = clock.tickMs();
    ASSERT_TRUE(passUntil([&] { return board->counts().writesStarted > started; }, 100, 10));
    EXPECT_GT(clock.tickMs() - from, 100u);
    EXPECT_LE(clock.tickMs() - from, 140u);

    // Once it completes, nothing more is sent until the repeat.
    board->completePendingWrite();
    ASSERT_TRUE(passUntil([&] { return !link.WritePending(); }, 10));
    EXPECT_EQ(board->written().size(), 1u);
    const int startedAfter = board->counts().writesStarted;
    for (int i = 0; i < 50; ++i) pass(10);
    EXPECT_EQ(board->counts().writesStarted, startedAfter);
    EXPECT_TRUE(link.IsConnected());
}

TEST_F(LinkWorker, StopClosesTheBoardAndEndsTheLoop)
{
    auto board = addBoard();
    connect(board);
    ASSERT_EQ(board->counts().openHandles, 2);
    link.RequestStop();
    EXPECT_FALSE(link.RunPass());
    EXPECT_FALSE(link.IsConnected());
    EXPECT_EQ(board->counts().openHandles, 0);
}

// Time accounting: passes of 0 ms or of a second or more add nothing; the tick may wrap.
TEST_F(LinkWorker, OnlyPassesOf1To999msCount)
{
    struct Case {
        uint32_t startTick;
        uint32_t stepMs;
        int expectedPollTime;
    };
    for (const Case& c : {Case{1000, 0, 0}, Case{1000, 1000, 0}, Case{1000, 5000, 0}, Case{1000, 30, 90},
                          Case{0xFFFFFFF0u, 30, 90}}) {
        SCOPED_TRACE(c.stepMs);
        qr7::VirtualClock localClock(c.startTick);
        FakeHidBackend localBackend;
        UsbMiscDevice3Inner worker(localBackend, localClock);
        auto board = localBackend.addBoard(0x102E, 0x000A, 65, 65);
        worker.SetConnectWanted(1);
        worker.BeginThread();
        worker.FindAndOpen(); // connected, so no 100 ms sleeps get in the way
        ASSERT_TRUE(worker.IsConnected());
        for (int i = 0; i < 4; ++i) {
            ASSERT_TRUE(worker.RunPass());
            // the pass's own 1 ms sleeps count towards the next pass
            localClock.advance(c.stepMs);
        }
        // Poll time is not reset while connected and wanted.
        EXPECT_GE(worker.PollTime(), c.expectedPollTime);
        EXPECT_LE(worker.PollTime(), c.expectedPollTime + 4);
    }
}

} // namespace
