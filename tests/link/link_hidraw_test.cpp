// The hidraw backend over a made-up sysfs tree whose device nodes are FIFOs: listing, the
// report-ID byte handed up for unnumbered devices, "pending" when no report is there, and a
// read failing once the other end is gone.
#include <qr7platform/linux/hidraw.h>

#include "BlockedWriteSocket.h"
#include "ChildProcess.h"
#include "TempDir.h"

#include <qr7platform/log.h>
#include <qr7platform/wake_signal.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <string>
#include <fstream>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// 64-byte vendor reports; the numbered variant puts them under report ID 5.
Bytes vendorDescriptor(bool numbered, uint8_t inputCount)
{
    Bytes d = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01};
    if (numbered) d.insert(d.end(), {0x85, 0x05});
    d.insert(d.end(), {0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, inputCount, 0x09, 0x01, 0x81, 0x02,
                       0x95, 0x40, 0x09, 0x01, 0x91, 0x02, 0xC0});
    return d;
}

class FakeHidrawTree {
public:
    FakeHidrawTree()
    {
        std::filesystem::create_directories(dir_.file("sys"));
        std::filesystem::create_directories(dir_.file("dev"));
    }
    void addNode(const std::string& name, const char* hidId, const Bytes& descriptor)
    {
        const std::string device = dir_.file("sys/" + name + "/device");
        std::filesystem::create_directories(device);
        std::ofstream(device + "/uevent") << "DRIVER=hid-generic\nHID_ID=" << hidId << "\nHID_NAME=Test\n";
        std::ofstream(device + "/report_descriptor", std::ios::binary)
            .write(reinterpret_cast<const char*>(descriptor.data()), static_cast<std::streamsize>(descriptor.size()));
        mkfifo(dir_.file("dev/" + name).c_str(), 0600);
    }
    std::string sys() const { return dir_.file("sys"); }
    std::string dev() const { return dir_.file("dev"); }
    std::string node(const std::string& name) const { return dir_.file("dev/" + name); }

private:
    qr7test::TempDir dir_;
};

TEST(Hidraw, ListsNodesInNumberOrderWithIdsLengthsAndUsage)
{
    FakeHidrawTree tree;
    tree.addNode("hidraw10", "0003:0000046D:0000C077", vendorDescriptor(false, 7));
    tree.addNode("hidraw2", "0003:0000102E:0000000A", vendorDescriptor(false, 64));
    tree.addNode("hidraw3", "0003:0000102E:0000000A", vendorDescriptor(true, 32));
    std::filesystem::create_directories(tree.sys() + "/not-a-node/device");
    auto backend = qr7::makeHidrawBackend(tree.sys(), tree.dev());

    const auto list = backend->enumerate();
    struct Expected {
        const char* name;
        uint16_t vendor, product, input, output;
    };
    const Expected expected[] = {
        {"hidraw2", 0x102E, 0x000A, 65, 65},
        {"hidraw3", 0x102E, 0x000A, 33, 65},
        {"hidraw10", 0x046D, 0xC077, 8, 65},
    };
    ASSERT_EQ(list.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(list[i].path, tree.node(expected[i].name));
        EXPECT_EQ(list[i].vendorId, expected[i].vendor);
        EXPECT_EQ(list[i].productId, expected[i].product);
        EXPECT_EQ(list[i].inputReportLength, expected[i].input);
        EXPECT_EQ(list[i].outputReportLength, expected[i].output);
        EXPECT_EQ(list[i].usagePage, 0xFF00);
        EXPECT_EQ(list[i].usage, 0x01);
    }
}

// Looking for the board reads sysfs only: not one device node is opened.
TEST(Hidraw, ListingOpensNoNode)
{
    FakeHidrawTree tree;
    tree.addNode("hidraw0", "0003:0000046D:0000C077", vendorDescriptor(false, 7));
    tree.addNode("hidraw1", "0003:0000102E:0000000A", vendorDescriptor(false, 64));
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, tree.dev().c_str(), IN_OPEN), 0);
    auto backend = qr7::makeHidrawBackend(tree.sys(), tree.dev());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(backend->enumerate().size(), 2u);
    char events[4096];
    EXPECT_LT(read(watch, events, sizeof events), 0) << "a node was opened";
    close(watch);
}

TEST(Hidraw, MissingTreeListsNothing)
{
    auto backend = qr7::makeHidrawBackend("/nonexistent/qr7/sys", "/nonexistent/qr7/dev");
    EXPECT_TRUE(backend->enumerate().empty());
    EXPECT_EQ(backend->open("/nonexistent/qr7/dev/hidraw0", qr7::HidAccess::Read), nullptr);
}

// A board node that is there but may not be opened (the udev rule missing, or the user not at
// the seat): one message with the node, its ids and the fix, however often the link tries it.
// A node that is simply missing says nothing (the link's "Plugin USB" covers it).
TEST(Hidraw, ARefusedNodeIsToldOnceWithItsNodeAndTheFix)
{
    FakeHidrawTree tree;
    tree.addNode("hidraw1", "0003:0000102E:0000000A", vendorDescriptor(false, 64));
    ASSERT_EQ(chmod(tree.node("hidraw1").c_str(), 0), 0);
    // The other user must reach the tree, only not the node.
    for (const std::string& d : {tree.sys() + "/..", tree.sys(), tree.dev()}) chmod(d.c_str(), 0755);
    qr7test::ChildProcess child([&]() -> int {
        // Root opens any node: the child gives root's rights away first.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 90;
        std::vector<std::string> messages;
        qr7::setLogSink([&](const std::string& m) { messages.push_back(m); });
        auto backend = qr7::makeHidrawBackend(tree.sys(), tree.dev());
        for (int i = 0; i < 3; ++i)
            if (backend->open(tree.node("hidraw1"), qr7::HidAccess::Read) != nullptr) return 91;
        if (backend->open(tree.node("hidraw7"), qr7::HidAccess::Read) != nullptr) return 92;
        if (messages.size() != 1) return 93;
        const std::string& m = messages[0];
        if (m.rfind("can't open " + tree.node("hidraw1") + " (HID 102e:000a): Permission denied. ", 0) != 0) return 94;
        if (m.find("/lib/udev/rules.d/70-qr7-touch.rules") == std::string::npos) return 95;
        if (m.find("log in at the seat") == std::string::npos) return 96;
        return 0;
    });
    ASSERT_TRUE(child.started());
    EXPECT_EQ(child.wait(10000), 0);
}

// What the node gives and what is handed up: unnumbered reports get a 0 in front.
TEST(Hidraw, ReadsHandUpTheReportIdByte)
{
    struct Case {
        bool numbered;
        Bytes onWire;
        Bytes handedUp;
    };
    Bytes plain(64), withId(65);
    for (int i = 0; i < 64; ++i) plain[static_cast<std::size_t>(i)] = static_cast<uint8_t>(i + 1);
    withId[0] = 5;
    std::copy(plain.begin(), plain.end(), withId.begin() + 1);
    Bytes zeroFirst(65, 0);
    std::copy(plain.begin(), plain.end(), zeroFirst.begin() + 1);

    for (const Case& c : {Case{false, plain, zeroFirst}, Case{true, withId, withId}}) {
        SCOPED_TRACE(c.numbered);
        FakeHidrawTree tree;
        tree.addNode("hidraw0", "0003:0000102E:0000000A", vendorDescriptor(c.numbered, 64));
        auto backend = qr7::makeHidrawBackend(tree.sys(), tree.dev());
        auto reader = backend->open(tree.node("hidraw0"), qr7::HidAccess::Read);
        ASSERT_NE(reader, nullptr);
        const int feed = ::open(tree.node("hidraw0").c_str(), O_WRONLY | O_NONBLOCK);
        ASSERT_GE(feed, 0);

        uint8_t buffer[65];
        std::size_t transferred = 0;
        EXPECT_EQ(reader->startRead(buffer, 65, &transferred), qr7::HidIo::Pending);
        EXPECT_EQ(reader->pollRead(&transferred), qr7::HidIo::Pending);
        ASSERT_EQ(::write(feed, c.onWire.data(), c.onWire.size()), static_cast<ssize_t>(c.onWire.size()));
        ASSERT_EQ(reader->pollRead(&transferred), qr7::HidIo::Done);
        EXPECT_EQ(transferred, 65u);
        EXPECT_EQ(Bytes(buffer, buffer + 65), c.handedUp);

        // A read that finds the report at once completes at once.
        ASSERT_EQ(::write(feed, c.onWire.data(), c.onWire.size()), static_cast<ssize_t>(c.onWire.size()));
        transferred = 0;
        EXPECT_EQ(reader->startRead(buffer, 65, &transferred), qr7::HidIo::Done);
        EXPECT_EQ(transferred, 65u);

        // The other end gone: the read fails, and a poll after it has nothing in flight.
        ::close(feed);
        EXPECT_EQ(reader->startRead(buffer, 65, &transferred), qr7::HidIo::Failed);
        EXPECT_EQ(reader->pollRead(&transferred), qr7::HidIo::Failed);
    }
}

TEST(Hidraw, WritesGoOutWithTheirReportIdByte)
{
    FakeHidrawTree tree;
    tree.addNode("hidraw0", "0003:0000102E:0000000A", vendorDescriptor(false, 64));
    const int sink = ::open(tree.node("hidraw0").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(sink, 0);
    auto backend = qr7::makeHidrawBackend(tree.sys(), tree.dev());
    auto writer = backend->open(tree.node("hidraw0"), qr7::HidAccess::Write);
    ASSERT_NE(writer, nullptr);

    Bytes report(65, 0);
    report[1] = 1;
    report[2] = 0x42;
    // The write runs on the device's own thread: it finishes soon after, and raises the wake-up.
    qr7::WakeSignal wake;
    ASSERT_TRUE(writer->wakeOnWriteDone(wake));
    ASSERT_EQ(writer->startWrite(report.data(), report.size()), qr7::HidIo::Pending);
    EXPECT_TRUE(wake.wait(10000));
    EXPECT_EQ(writer->pollWrite(), qr7::HidIo::Done);
    EXPECT_EQ(writer->pollWrite(), qr7::HidIo::Failed) << "nothing in flight any more";
    EXPECT_TRUE(writer->setOutputReport(report.data(), report.size()));
    uint8_t got[200];
    EXPECT_EQ(::read(sink, got, sizeof(got)), 130);
    EXPECT_EQ(Bytes(got, got + 65), report);
    EXPECT_EQ(Bytes(got + 65, got + 130), report);
    ::close(sink);
}

// A board that takes no output report holds the kernel's write; the caller of the device is
// never held with it. While one write is stuck, reports handed over replace each other; once
// the board takes reports again the newest goes out last. A device destroyed while its write is
// stuck returns at once; its descriptor is closed once that write is over. (Whether the writer
// had already taken a report when it was cancelled is up to its thread, so the reports seen
// before the newest may vary.)
TEST(Hidraw, AStuckWriteHoldsNeitherTheCallerNorTheClose)
{
    qr7test::BlockedWriteSocket board;
    ASSERT_TRUE(board.ok());
    const int testEnd = dup(board.deviceEnd());
    ASSERT_GT(board.fill(), 0);
    auto writer = qr7::makeHidrawDevice(board.takeDeviceEnd(), qr7::HidAccess::Write, false);
    qr7::WakeSignal wake;
    ASSERT_TRUE(writer->wakeOnWriteDone(wake));

    auto report = [](uint8_t tag) {
        Bytes r(65, tag);
        r[0] = 0;
        return r;
    };
    const Bytes first = report(1), second = report(2), newest = report(3), last = report(4);
    ASSERT_EQ(writer->startWrite(first.data(), first.size()), qr7::HidIo::Pending);
    EXPECT_EQ(writer->pollWrite(), qr7::HidIo::Pending);
    writer->cancelWrite();
    ASSERT_EQ(writer->startWrite(second.data(), second.size()), qr7::HidIo::Pending);
    writer->cancelWrite();
    ASSERT_EQ(writer->startWrite(newest.data(), newest.size()), qr7::HidIo::Pending);
    EXPECT_EQ(writer->pollWrite(), qr7::HidIo::Pending);

    // The board takes reports again.
    std::vector<Bytes> seen;
    while (seen.empty() || seen.back() != newest) {
        Bytes r = board.nextReport(10000);
        ASSERT_FALSE(r.empty()) << "the newest report never went out";
        ASSERT_TRUE(r == first || r == second || r == newest) << "report " << int(r[1]);
        seen.push_back(r);
    }
    EXPECT_LE(seen.size(), 3u);
    bool done = false;
    for (int i = 0; i < 3 && !done; ++i) done = wake.wait(10000) && writer->pollWrite() == qr7::HidIo::Done;
    EXPECT_TRUE(done);

    // Stuck again, then destroyed: the close does not wait for the board.
    ASSERT_GT(qr7test::BlockedWriteSocket::fill(testEnd), 0);
    ASSERT_EQ(writer->startWrite(last.data(), last.size()), qr7::HidIo::Pending);
    writer.reset();
    close(testEnd);
    bool closed = false;
    Bytes after = board.nextReport(10000, &closed);
    if (!closed) {
        EXPECT_EQ(after, last);
        EXPECT_EQ(board.nextReport(10000, &closed), Bytes{});
    }
    EXPECT_TRUE(closed) << "the descriptor stays open after its last write";
}

// Reports too long for a write, and writes on a device opened for reading, fail at once.
TEST(Hidraw, WritesThatCannotBeMadeFailAtOnce)
{
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    auto reader = qr7::makeHidrawDevice(ends[0], qr7::HidAccess::Read, false);
    auto writer = qr7::makeHidrawDevice(ends[1], qr7::HidAccess::Write, false);
    const Bytes report(65, 1), huge(5000, 1);
    qr7::WakeSignal wake;
    EXPECT_FALSE(reader->wakeOnWriteDone(wake));
    EXPECT_EQ(reader->startWrite(report.data(), report.size()), qr7::HidIo::Failed);
    EXPECT_EQ(writer->startWrite(huge.data(), huge.size()), qr7::HidIo::Failed);
    EXPECT_EQ(writer->startWrite(report.data(), 0), qr7::HidIo::Failed);
    EXPECT_EQ(writer->pollWrite(), qr7::HidIo::Failed);
}

} // namespace
