// The simulated board behind the platform's HID interface, as the link's worker sees it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "SimStreamDecoder.h"
#include "qr7sim/SimBoardBackend.h"

using namespace qr7sim;

namespace {

// Drives a simulated board through HID handles and checks what a host would see: enumeration,
// pending and finished reads, writes, unplugging and short reports. The fixture ties one SimBoard
// and its backend to a virtual clock, so new frames fall due only when a test advances that clock.
// Tests open a handle for one direction, read until a read stays pending, then step the time;
// replies to output reports are checked through StreamDecoder. Two tests stand outside the
// fixture, one for building from a selection string and one that shares the board between two
// threads.
class sim_Backend : public ::testing::Test {
protected:
    void SetUp() override { make(SimOptions{}); }
    // Board and backend are replaced together because the backend is bound to the board it was
    // built with. Call this before opening a handle, so that the handle belongs to the new board.
    void make(const SimOptions& o)
    {
        Scenario s;
        Scenario::builtIn("hold", s);
        board = std::make_shared<SimBoard>(o, s);
        backend = std::make_unique<SimBoardBackend>(board, clock);
    }
    // Reads until a read stays pending; returns the reports read.
    int readAll(qr7::HidDevice& dev, uint8_t* last = nullptr)
    {
        int reports = 0;
        // The clock stands still in here, so the reads have to run dry; the bound turns an endless
        // supply into a test failure instead of a hang.
        for (int guard = 0; guard < 10000; ++guard) {
            uint8_t buf[65];
            std::size_t got = 0;
            const qr7::HidIo io = dev.startRead(buf, sizeof buf, &got);
            if (io != qr7::HidIo::Done) {
                // A pending read would be completed into buf, which is a local, so it is cancelled
                // before returning. A failed read also ends the count, without failing the test.
                if (io == qr7::HidIo::Pending) dev.cancelRead();
                return reports;
            }
            EXPECT_EQ(got, 65u);
            EXPECT_EQ(buf[0], 0) << "report-ID byte";
            if (last != nullptr) std::copy(buf, buf + 65, last);
            ++reports;
        }
        ADD_FAILURE() << "reads never ran dry";
        return reports;
    }

    qr7::VirtualClock clock{5000};
    std::shared_ptr<SimBoard> board;
    std::unique_ptr<SimBoardBackend> backend;
};

TEST_F(sim_Backend, EnumeratesOneBoardWithTheIdsAndReportLengths)
{
    const auto list = backend->enumerate();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].path, "sim:board");
    EXPECT_EQ(list[0].vendorId, 0x102E);
    EXPECT_EQ(list[0].productId, 0x000A);
    // 64 report bytes plus the leading report-ID byte.
    EXPECT_EQ(list[0].inputReportLength, 65);
    EXPECT_EQ(list[0].outputReportLength, 65);
    EXPECT_EQ(backend->open("/dev/hidraw0", qr7::HidAccess::Read), nullptr);
}

TEST_F(sim_Backend, ReadsArePendingUntilTheNextFrameIsDueOnTheClock)
{
    auto dev = backend->open("sim:board", qr7::HidAccess::Read);
    ASSERT_NE(dev, nullptr);
    uint8_t last[65] = {};
    // X and Y profile and two grid lines at scenario time 0, two fragments each.
    EXPECT_EQ(readAll(*dev, last), 8);
    uint8_t buf[65];
    std::size_t got = 0;
    // This read stays in flight over the clock steps below, and pollRead completes it into buf, so
    // buf must outlive it.
    ASSERT_EQ(dev->startRead(buf, sizeof buf, &got), qr7::HidIo::Pending);
    // The frame period is 10 ms: after 9 ms nothing is due, and one more completes the read.
    clock.advance(9);
    EXPECT_EQ(dev->pollRead(&got), qr7::HidIo::Pending);
    clock.advance(1);
    ASSERT_EQ(dev->pollRead(&got), qr7::HidIo::Done);
    EXPECT_EQ(got, 65u);
    EXPECT_EQ(buf[1], 1) << "an X profile starts the frame period";
    // The sequence is byte 6 of the header, moved to index 7 by the report-ID byte. The first 8
    // reports used 0 to 7.
    EXPECT_EQ(buf[7], 8) << "sequence numbers run on from the first period";
    EXPECT_EQ(dev->pollRead(&got), qr7::HidIo::Failed) << "no read in flight";
}

TEST_F(sim_Backend, OutputReportsSteerTheBoardAndEachHandleKeepsItsDirection)
{
    auto reader = backend->open("sim:board", qr7::HidAccess::Read);
    auto writer = backend->open("sim:board", qr7::HidAccess::Write);
    ASSERT_TRUE(reader && writer);
    // Edge pre-scale 6, centre pre-scale 9, command 9, parameters 4, 5 and 0, sequence 1. Below,
    // the 6 returns as the selector of the profile, the centre 9 as that of the grid line, and the
    // command as a type 9 frame with parameters 4 and 5.
    const auto out = simtest::outputReport(6, 9, 9, 4, 5, 0, 1);
    EXPECT_EQ(writer->startWrite(out.data(), out.size()), qr7::HidIo::Done);
    EXPECT_EQ(writer->pollWrite(), qr7::HidIo::Done);
    uint8_t buf[65];
    std::size_t got = 0;
    EXPECT_EQ(writer->startRead(buf, sizeof buf, &got), qr7::HidIo::Failed);
    EXPECT_EQ(reader->startWrite(out.data(), out.size()), qr7::HidIo::Failed);
    EXPECT_EQ(writer->startWrite(out.data(), 8), qr7::HidIo::Failed) << "too short for the board";
    simtest::StreamDecoder dec;
    // Reads at 0, 10 and 20 ms after the write, each time until nothing more is due.
    for (int step = 0; step < 3; ++step) {
        for (int guard = 0; guard < 100; ++guard) {
            if (reader->startRead(buf, sizeof buf, &got) != qr7::HidIo::Done) {
                reader->cancelRead();
                break;
            }
            // The decoder takes reports without the report-ID byte, so pointer and length both
            // step over it.
            dec.feed(buf + 1, got - 1, clock.tickMs());
        }
        clock.advance(10);
    }
    // The board had sent the frames due at the write (4 of them) with its power-up settings;
    // the next period carries the new echo and the answer after its profile pair.
    ASSERT_GE(dec.frames.size(), 9u);
    EXPECT_EQ(dec.frames[0].selector, 2);
    EXPECT_EQ(dec.frames[4].type, 1);
    EXPECT_EQ(dec.frames[4].selector, 6);
    EXPECT_EQ(dec.frames[6].type, 9);
    EXPECT_EQ(dec.frames[6].selector, 6);
    EXPECT_EQ(dec.frames[6].param[0], 4);
    EXPECT_EQ(dec.frames[6].param[1], 5);
    EXPECT_EQ(dec.frames[7].type, 3);
    EXPECT_EQ(dec.frames[7].selector, 9);
}

TEST_F(sim_Backend, UnpluggingKillsOpenHandlesAndReplugEnumeratesAgain)
{
    auto reader = backend->open("sim:board", qr7::HidAccess::Read);
    auto writer = backend->open("sim:board", qr7::HidAccess::Write);
    // Takes everything already due, so that the next read is truly in flight when the board is
    // unplugged.
    readAll(*reader);
    uint8_t buf[65];
    std::size_t got = 0;
    ASSERT_EQ(reader->startRead(buf, sizeof buf, &got), qr7::HidIo::Pending);
    board->setPlugged(false);
    EXPECT_TRUE(backend->enumerate().empty());
    EXPECT_EQ(backend->open("sim:board", qr7::HidAccess::Read), nullptr);
    EXPECT_EQ(reader->pollRead(&got), qr7::HidIo::Failed);
    EXPECT_EQ(reader->startRead(buf, sizeof buf, &got), qr7::HidIo::Failed);
    const auto out = simtest::outputReport(2, 1, 0, 0, 0, 0, 1);
    EXPECT_EQ(writer->startWrite(out.data(), out.size()), qr7::HidIo::Failed);
    clock.advance(100);

    board->setPlugged(true);
    ASSERT_EQ(backend->enumerate().size(), 1u);
    EXPECT_EQ(reader->startRead(buf, sizeof buf, &got), qr7::HidIo::Failed) << "an old handle stays dead";
    EXPECT_EQ(writer->startWrite(out.data(), out.size()), qr7::HidIo::Failed);
    auto fresh = backend->open("sim:board", qr7::HidAccess::Read);
    ASSERT_NE(fresh, nullptr);
    // No clock step is needed after the replug: the first report is ready at once.
    ASSERT_EQ(fresh->startRead(buf, sizeof buf, &got), qr7::HidIo::Done);
    EXPECT_EQ(buf[1], 1);
    EXPECT_EQ(buf[7], 0) << "fresh power-up, fresh sequence";
}

TEST_F(sim_Backend, ShortReportsArriveShorterThanTheInputLength)
{
    SimOptions o;
    // Probability 1 shortens every report, so one read is enough. shortLength leaves out the
    // report-ID byte: 32 + 1 = 33.
    o.faults.shortProbability = 1.0;
    o.faults.shortLength = 32;
    make(o);
    auto reader = backend->open("sim:board", qr7::HidAccess::Read);
    uint8_t buf[65];
    std::size_t got = 0;
    ASSERT_EQ(reader->startRead(buf, sizeof buf, &got), qr7::HidIo::Done);
    EXPECT_EQ(got, 33u);
}

TEST(sim_BackendChoice, BuildsFromABoardSelection)
{
    struct Case {
        const char* selection;
        bool ok;
    };
    const Case cases[] = {
        {"sim", true},
        {"sim:drag", true},
        {"sim:circle,seed=9,x=64,y=14,drop=0.1", true},
        {"sim:no-such-scenario", false},
        {"sim:hold,bogus=1", false},
        {"sim:hold,x=70", false},
    };
    qr7::VirtualClock clock;
    for (const Case& c : cases) {
        std::string error;
        auto backend = SimBoardBackend::fromSelection(c.selection, clock, &error);
        EXPECT_EQ(backend != nullptr, c.ok) << c.selection;
        EXPECT_EQ(error.empty(), c.ok) << c.selection << ": " << error;
    }
}

// The link's worker reads on its own thread while the GUI thread writes and time moves on.
TEST(sim_BackendThreads, AReaderThreadAndAWriterShareTheBoard)
{
    qr7::VirtualClock clock;
    Scenario s;
    Scenario::builtIn("circle", s);
    auto board = std::make_shared<SimBoard>(SimOptions{}, s);
    SimBoardBackend backend(board, clock);
    auto reader = backend.open("sim:board", qr7::HidAccess::Read);
    auto writer = backend.open("sim:board", qr7::HidAccess::Write);
    std::atomic<bool> stop{false};
    std::atomic<int> reports{0};
    // The worker uses only reader and this thread only writer; the board and the clock behind them
    // are shared. Put no ASSERT or early return between here and the join, as destroying a
    // joinable std::thread terminates the program.
    std::thread worker([&] {
        uint8_t buf[65];
        std::size_t got = 0;
        bool pending = false;
        for (int pass = 0; pass < 2000000 && !stop.load(); ++pass) {
            // A read in flight is polled, not started again, and buf is declared outside the loop
            // because it must last until that read is done.
            const qr7::HidIo io = pending ? reader->pollRead(&got) : reader->startRead(buf, sizeof buf, &got);
            pending = io == qr7::HidIo::Pending;
            if (io == qr7::HidIo::Done) reports.fetch_add(1);
            if (pending) std::this_thread::yield();
        }
    });
    for (int i = 0; i < 300; ++i) {
        // The mask keeps the sequence in one byte: i = 256 sends 0 again.
        const auto out = simtest::outputReport(2, 1, 9, i % 20, i % 10, 0, i & 0xFF);
        writer->startWrite(out.data(), out.size());
        clock.advance(10);
        std::this_thread::yield();
    }
    // On a loaded machine the reader may not have run at all yet: give it a bounded while.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Measured in real time, because the virtual clock no longer moves once the writes are done.
    while (reports.load() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    stop.store(true);
    // After the join nothing else uses the board, so both counts below are final.
    worker.join();
    EXPECT_GT(reports.load(), 0);
    EXPECT_EQ(board->counters().outputReports, 300u);
}

} // namespace
