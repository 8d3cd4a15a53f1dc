// The TUIO server's bundles decoded by oscpack's parser, the bridge's finger slots on a virtual
// clock, the command line, and the UDP sender on 127.0.0.1.
#include <climits>
#include <cmath>
#include <cstring>
#include <sstream>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <qr7platform/clock.h>
#include <qr7platform/named_mutex.h>
#include <qr7platform/shared_memory.h>

#include "ChildProcess.h"

#include "BridgeArgs.h"
#include "OscRecorder.h"
#include "TuioBridge.h"
#include "TuioServer.h"
#include "UdpSender.h"

using tuiotest::OscBundle;
using tuiotest::RecordingSink;

namespace {

// Checks the TUIO server, the bridge that polls for it, the block reader, the argument parser and
// the UDP sender, mostly without a network. In the server and bridge tests, cursor calls or block
// snapshots lead to a committed frame, whose packets a RecordingSink decodes for comparison. The
// sink accumulates, so a test empties it with take() before the step it wants to look at. Time
// comes from the values given to startFrame or from a virtual clock, which makes velocities,
// refreshes and sleeps repeatable. A sink must outlive its server, because the server still sends
// while it is destroyed.
const char* const kCur = "/tuio/2Dcur";
const char* const kObj = "/tuio/2Dobj";

// The empty "alive" + "fseq -1" pair of one profile, as sent at start and at the end.
void expectEmptyBundle(const OscBundle& b, const char* address)
{
    EXPECT_EQ(b.timeTag, 1u) << "immediate time tag";
    ASSERT_EQ(b.messages.size(), 2u);
    EXPECT_EQ(b.messages[0].address, address);
    EXPECT_EQ(b.messages[0].command, "alive");
    EXPECT_EQ(b.messages[0].tags, "s");
    EXPECT_EQ(b.messages[1].address, address);
    EXPECT_EQ(b.messages[1].command, "fseq");
    EXPECT_EQ(b.messages[1].tags, "si");
    EXPECT_EQ(b.messages[1].ints, std::vector<int32_t>{-1});
}

// Selects by the address of the first message. A refresh sends an object bundle next to the cursor
// bundle, and without this filter the counts of sent bundles would include it.
std::vector<OscBundle> cursorBundles(const std::vector<OscBundle>& all)
{
    std::vector<OscBundle> out;
    for (const auto& b : all)
        if (!b.messages.empty() && b.messages[0].address == kCur) out.push_back(b);
    return out;
}

TUIO::TuioTime ms(int64_t t) { return TUIO::TuioTime::fromMs(t); }

class TuioServerTest : public ::testing::Test {
protected:
    // The tests create their server as a local variable, so it is gone before this member is, and
    // its last bundles still find a living sink.
    RecordingSink sink;
};

TEST_F(TuioServerTest, CreationAndDestructionSendTheEmptyBundles)
{
    {
        TUIO::TuioServer server(sink);
        auto start = sink.take();
        ASSERT_EQ(start.size(), 2u);
        expectEmptyBundle(start[0], kCur);
        expectEmptyBundle(start[1], kObj);
        // No frame has been started yet; the first startFrame moves the number to 0, as the next
        // test sees in its "fseq".
        EXPECT_EQ(server.frameId(), -1);
    }
    // The inner scope has ended and destroyed the server, so the sink now holds what the
    // destructor sent.
    auto end = sink.take();
    ASSERT_EQ(end.size(), 2u);
    expectEmptyBundle(end[0], kCur);
    expectEmptyBundle(end[1], kObj);
}

TEST_F(TuioServerTest, AddedCursorGivesAliveSetAndFseqAsInt32AndFloat32)
{
    TUIO::TuioServer server(sink);
    sink.take();
    server.startFrame(ms(5000));
    TUIO::TuioCursor* c = server.addCursor(0.25f, 0.5f);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->getSessionID(), 0);
    server.updateCursor(c, 0.75f, 0.75f); // same frame time: ignored
    server.commitFrame();
    auto sent = cursorBundles(sink.take());
    ASSERT_EQ(sent.size(), 1u);
    const OscBundle& b = sent[0];
    EXPECT_EQ(b.timeTag, 1u);
    ASSERT_EQ(b.messages.size(), 3u);
    EXPECT_EQ(b.messages[0].command, "alive");
    EXPECT_EQ(b.messages[0].tags, "si");
    EXPECT_EQ(b.messages[0].ints, std::vector<int32_t>{0});
    EXPECT_EQ(b.messages[1].command, "set");
    EXPECT_EQ(b.messages[1].tags, "sifffff");
    EXPECT_EQ(b.messages[1].ints, std::vector<int32_t>{0});
    // The position is the one given to addCursor, which shows that the second position of the same
    // frame had no effect. The three zeros are the X and Y velocity and the acceleration: a new
    // cursor has no earlier point to measure from.
    EXPECT_EQ(b.messages[1].floats, (std::vector<float>{0.25f, 0.5f, 0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(b.messages[2].command, "fseq");
    EXPECT_EQ(b.messages[2].ints, std::vector<int32_t>{0});
}

// The frame number wraps from 2^31-1 to 0: never negative, never undefined.
TEST_F(TuioServerTest, FrameNumberWrapsToZeroAfterItsLargestValue)
{
    TUIO::TuioServer server(sink);
    sink.take();
    // This sets the number last used, not the next one: from the maximum minus 2, the first
    // startFrame below arrives at the maximum minus 1, then come the maximum, 0 and 1.
    server.setLastFrameIdForTest(TUIO::TuioServer::kMaxFrameId - 2);
    TUIO::TuioCursor* c = nullptr;
    const std::vector<int32_t> expected{TUIO::TuioServer::kMaxFrameId - 1, TUIO::TuioServer::kMaxFrameId, 0, 1};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // Each round needs a time of its own, since an update at the time of the previous one is
        // ignored. The moving x then gives the commit a change to send; an idle commit would send
        // a cursor bundle only when a refresh is due.
        server.startFrame(ms(3000 + static_cast<int64_t>(i)));
        if (c == nullptr)
            c = server.addCursor(0.5f, 0.5f);
        else
            server.updateCursor(c, 0.5f + 0.01f * static_cast<float>(i), 0.5f);
        server.commitFrame();
        EXPECT_EQ(server.frameId(), expected[i]);
        auto sent = cursorBundles(sink.take());
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].find(kCur, "fseq")->ints, std::vector<int32_t>{expected[i]});
    }
}

// Session ids wrap from 2^31-1 to 0 the same way; the "alive" list keeps the order added.
TEST_F(TuioServerTest, SessionIdWrapsToZeroAfterItsLargestValue)
{
    TUIO::TuioServer server(sink);
    sink.take();
    // Unlike the frame number above, this is the next id to be handed out, so the first cursor
    // gets exactly this value.
    server.setNextSessionIdForTest(TUIO::TuioServer::kMaxSessionId - 1);
    const std::vector<int32_t> expected{TUIO::TuioServer::kMaxSessionId - 1, TUIO::TuioServer::kMaxSessionId, 0};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        server.startFrame(ms(4000 + static_cast<int64_t>(i)));
        TUIO::TuioCursor* c = server.addCursor(0.1f * static_cast<float>(i + 1), 0.5f);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->getSessionID(), expected[i]);
        server.commitFrame();
        auto sent = cursorBundles(sink.take());
        ASSERT_EQ(sent.size(), 1u);
        // No cursor is removed, so the expected list is the ids so far, grown by one per round. In
        // the last round it is maximum minus 1, maximum, 0: the wrapped id stays at the end, which
        // a list sorted by number would not give.
        const std::vector<int32_t> alive(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(i + 1));
        EXPECT_EQ(sent[0].find(kCur, "alive")->ints, alive);
    }
}

// Velocities from the time since the previous update: X, Y per second and m from the change
// of speed.
TEST_F(TuioServerTest, UpdatesCarryVelocityAndAcceleration)
{
    struct Step {
        int64_t atMs;
        float x, y;
        float vx, vy, m;
    };
    // The rows build on one another, starting from (0.1, 0.2) at 1000 ms, so they cannot be
    // reordered alone. In the first, 0.3 / 0.1 s = 3 and 0.4 / 0.1 s = 4 give a speed of 5, and 5
    // / 0.1 s = 50. In the second, (0 - 5) / 0.2 s = -25. In the third, 0.01 / 0.001 s = 10, and
    // 10 / 0.001 s = 10000.
    const Step steps[] = {
        {1100, 0.4f, 0.6f, 3.0f, 4.0f, 50.0f},   // 0.3, 0.4 in 0.1 s: speed 5 from 0
        {1300, 0.4f, 0.6f, 0.0f, 0.0f, -25.0f},  // still for 0.2 s: speed 5 -> 0
        {1301, 0.41f, 0.6f, 10.0f, 0.0f, 10000.0f}, // 0.01 in 1 ms
    };
    TUIO::TuioServer server(sink);
    server.startFrame(ms(1000));
    TUIO::TuioCursor* c = server.addCursor(0.1f, 0.2f);
    server.commitFrame();
    for (const Step& s : steps) {
        sink.take();
        server.startFrame(ms(s.atMs));
        server.updateCursor(c, s.x, s.y);
        server.commitFrame();
        auto sent = cursorBundles(sink.take());
        ASSERT_EQ(sent.size(), 1u) << s.atMs;
        const auto* set = sent[0].find(kCur, "set");
        ASSERT_NE(set, nullptr) << s.atMs;
        ASSERT_EQ(set->floats.size(), 5u);
        EXPECT_FLOAT_EQ(set->floats[0], s.x);
        // The tolerance grows with the expected value: 0.001 around 0, but about 10 around 10000.
        // Dividing a small float difference by one millisecond, twice for the acceleration,
        // magnifies its rounding error, which a fixed small limit would not allow for.
        EXPECT_NEAR(set->floats[2], s.vx, 1e-3f * (1.0f + std::fabs(s.vx))) << s.atMs;
        EXPECT_NEAR(set->floats[3], s.vy, 1e-3f * (1.0f + std::fabs(s.vy))) << s.atMs;
        EXPECT_NEAR(set->floats[4], s.m, 1e-3f * (1.0f + std::fabs(s.m))) << s.atMs;
    }
}

TEST_F(TuioServerTest, SessionIdsFollowAdditionAndAreNeverReused)
{
    TUIO::TuioServer server(sink);
    server.startFrame(ms(2000));
    TUIO::TuioCursor* a = server.addCursor(0.1f, 0.1f);
    TUIO::TuioCursor* b = server.addCursor(0.2f, 0.2f);
    server.commitFrame();
    sink.take();

    server.startFrame(ms(2001));
    server.removeCursor(a);
    server.commitFrame();
    auto removal = cursorBundles(sink.take());
    ASSERT_EQ(removal.size(), 1u);
    // Cursor a had id 0 and b has id 1, so the list without a is {1}. The frame number is also 1,
    // being the second frame after 0.
    EXPECT_EQ(removal[0].find(kCur, "alive")->ints, std::vector<int32_t>{1});
    EXPECT_TRUE(removal[0].all("set").empty()) << "a removal alone sends no set";
    EXPECT_EQ(removal[0].find(kCur, "fseq")->ints, std::vector<int32_t>{1});

    server.startFrame(ms(2002));
    TUIO::TuioCursor* c = server.addCursor(0.3f, 0.3f);
    // Id 0 is free again by now, but the new cursor continues with 2, so a receiver cannot take it
    // for the finger that left.
    EXPECT_EQ(c->getSessionID(), 2);
    server.updateCursor(b, 0.25f, 0.2f);
    server.commitFrame();
    auto both = cursorBundles(sink.take());
    ASSERT_EQ(both.size(), 1u);
    EXPECT_EQ(both[0].find(kCur, "alive")->ints, (std::vector<int32_t>{1, 2}));
    auto sets = both[0].all("set");
    // The "set" messages follow the order of the "alive" list, not the order of the calls: c was
    // added before b was moved in this frame, yet b with id 1 comes first.
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(sets[0]->ints, std::vector<int32_t>{1});
    EXPECT_EQ(sets[1]->ints, std::vector<int32_t>{2});
}

// Without changes, the cursor and the object profile are refreshed once per whole second.
TEST_F(TuioServerTest, IdleCommitsRefreshOncePerWholeSecond)
{
    TUIO::TuioServer server(sink);
    server.startFrame(ms(900));
    server.addCursor(0.5f, 0.5f);
    server.commitFrame();
    server.startFrame(ms(901)); // the first idle commit refreshes: there was no refresh yet
    server.commitFrame();
    // Drops the start bundles, the added cursor and the first refresh, so the table starts with
    // the refresh of second 0 already done.
    sink.take();
    struct Poll {
        int64_t atMs;
        bool refresh;
    };
    // A refresh is due when the whole second differs from that of the last one: 999 is still
    // second 0, 1000 is second 1. The jump from 2000 to 4500 gives one refresh, not one for each
    // second passed. After the wrap, 5 ms is second 0, which is smaller than 4294967 but
    // different, so a test for "greater" would stop the refreshes here.
    const Poll polls[] = {{950, false},  {999, false},        {1000, true},        {1001, false},
                          {1999, false}, {2000, true},        {4500, true},        {4999, false},
                          // the 32-bit millisecond tick wraps: refreshes go on
                          {4294967000, true}, {4294967295, false}, {5, true}, {999, false}, {1000, true}};
    for (const Poll& p : polls) {
        server.startFrame(ms(p.atMs));
        server.commitFrame();
        auto sent = sink.take();
        if (!p.refresh) {
            EXPECT_TRUE(sent.empty()) << p.atMs;
            continue;
        }
        ASSERT_EQ(sent.size(), 2u) << p.atMs;
        EXPECT_EQ(sent[0].messages[0].address, kCur);
        EXPECT_EQ(sent[0].find(kCur, "alive")->ints, std::vector<int32_t>{0});
        // The cursor is still down, but a refresh just confirms its id and does not repeat its
        // position.
        EXPECT_TRUE(sent[0].all("set").empty());
        // The number is compared with the server's own counter, so the table does not have to say
        // how many numbers the silent frames use up.
        EXPECT_EQ(sent[0].find(kCur, "fseq")->ints, std::vector<int32_t>{server.frameId()});
        EXPECT_EQ(sent[1].find(kObj, "alive")->ints, std::vector<int32_t>{});
        EXPECT_EQ(sent[1].find(kObj, "fseq")->ints, std::vector<int32_t>{server.frameId()});
    }
}

// A change too big for one 1500-byte datagram goes out in several bundles, none larger; every
// count of cursors up to the pool's size crosses the limit at a different message.
TEST(TuioServerSplit, LargeChangeIsSplitAcrossDatagrams)
{
    for (std::size_t n = 1; n <= TUIO::TuioServer::kMaxCursors; ++n) {
        SCOPED_TRACE(n);
        // A new server for each count makes the ids start at 0 again. The sink is declared first
        // and so destroyed last, after the server has sent its end bundles.
        RecordingSink sink;
        TUIO::TuioServer server(sink);
        server.startFrame(ms(3000));
        for (std::size_t i = 0; i < n; ++i) ASSERT_NE(server.addCursor(0.01f * static_cast<float>(i), 0.5f), nullptr);
        if (n == TUIO::TuioServer::kMaxCursors) {
            // A full pool answers with null and changes nothing else: the commit below must still
            // carry exactly n cursors.
            EXPECT_EQ(server.addCursor(0.5f, 0.5f), nullptr) << "pool full";
        }
        // Adding cursors sends nothing by itself, so this drops no cursor data; the change goes
        // out with commitFrame.
        sink.take();
        server.commitFrame();
        auto sent = cursorBundles(sink.take());
        ASSERT_FALSE(sent.empty());
        std::vector<int32_t> setIds;
        for (const auto& b : sent) {
            // bytes is the length handed to sendPacket, so this measures the real datagram and not
            // its decoded form.
            EXPECT_LE(b.bytes, TUIO::TuioServer::kBufferSize);
            for (const auto* s : b.all("set")) setIds.push_back(s->ints[0]);
        }
        if (n == TUIO::TuioServer::kMaxCursors) {
            EXPECT_GE(sent.size(), 2u);
        }
        EXPECT_EQ(sent.front().messages.front().command, "alive");
        // The first bundle names all n ids even when some of their "set" messages follow in later
        // bundles, and "fseq" closes the last bundle.
        EXPECT_EQ(sent.front().messages.front().ints.size(), n);
        EXPECT_EQ(sent.back().messages.back().command, "fseq");
        ASSERT_EQ(setIds.size(), n);
        // Ids in unbroken order show that no cursor is lost, doubled or moved where one bundle
        // ends and the next begins.
        for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(setIds[i], static_cast<int32_t>(i));
    }
}

// ---- the bridge's polls ----

qr7tuio::BlockSnapshot fingers(int s1, int x1, int y1, int s2 = 1, int x2 = 0, int y2 = 0)
{
    qr7tuio::BlockSnapshot s;
    s.status1 = s1;
    s.x1 = x1;
    s.y1 = y1;
    // Finger 2 defaults to status 1, which counts as absent, so a test that names one finger
    // leaves the second slot empty.
    s.status2 = s2;
    s.x2 = x2;
    s.y2 = y2;
    return s;
}

class TuioBridgeTest : public ::testing::Test {
protected:
    // Members are built before this body runs, so the server's start bundles are already in the
    // sink and are dropped here.
    TuioBridgeTest() { sink.take(); }
    // Every poll on its own millisecond, as the real loop sees it most of the time.
    bool pollNext(const qr7tuio::BlockSnapshot& s)
    {
        // The clock moves before the poll, so the frame has a later time than the last one and its
        // position updates are not ignored.
        clock.advance(1);
        return bridge.poll(s);
    }
    // The "alive" ids of the last cursor bundle sent, or nothing when none was sent.
    std::vector<int32_t> lastAlive()
    {
        auto sent = cursorBundles(sink.take());
        // No session id is negative, so -99 tells "nothing was sent" from a bundle whose list is
        // empty.
        if (sent.empty()) return {-99};
        return sent.back().find(kCur, "alive")->ints;
    }

    // The order of these members matters: the server refers to the sink, and the bridge to the
    // server, clock and log, so what is referred to comes first. Destruction runs backwards, and
    // the server's end bundles still reach a living sink.
    qr7::VirtualClock clock{5000};
    RecordingSink sink;
    TUIO::TuioServer server{sink};
    std::ostringstream log;
    qr7tuio::TuioBridge bridge{server, clock, &log};
};

// A cursor goes on the 40th absent poll counted since it was added, consecutive or not.
TEST_F(TuioBridgeTest, CursorIsRemovedOnFortiethAbsentPollSinceAdded)
{
    struct Case {
        const char* name;
        int presentBetween; // present polls after each absent poll
    };
    const Case cases[] = {{"consecutive", 0}, {"scattered", 3}};
    // Both cases share one server, and each uses two ids: 0 and 1 for the first case, 2 and 3 for
    // the second.
    int32_t nextId = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pollNext(fingers(2, 100, 100));
        ASSERT_EQ(lastAlive(), std::vector<int32_t>{nextId});
        for (int i = 0; i < 39; ++i) {
            pollNext(fingers(1, 100, 100));
            // With 3 present polls after each absent one, the loop makes 39 * 4 = 156 polls, of
            // which 39 count. If a present poll reset the count, the removal expected below would
            // not come.
            for (int k = 0; k < c.presentBetween; ++k) pollNext(fingers(2, 100, 100));
        }
        ASSERT_TRUE(bridge.slot(0).added) << "39 absent polls keep the cursor";
        sink.take();
        pollNext(fingers(1, 100, 100));
        EXPECT_FALSE(bridge.slot(0).added);
        EXPECT_EQ(lastAlive(), std::vector<int32_t>{}) << "the removing poll's bundle drops the id";
        // Still or again down: a new cursor with a new session id.
        pollNext(fingers(2, 100, 100));
        EXPECT_EQ(lastAlive(), std::vector<int32_t>{nextId + 1});
        // Removes the second cursor as well, so the next case begins with an empty slot and a new
        // count.
        for (int i = 0; i < 40; ++i) pollNext(fingers(1, 100, 100));
        nextId += 2;
        sink.take();
    }
}

TEST_F(TuioBridgeTest, SessionIdsFollowOrderOfAppearanceNotSlot)
{
    pollNext(fingers(1, 0, 0, 2, 700, 800));
    auto first = cursorBundles(sink.take());
    ASSERT_EQ(first.size(), 1u);
    const auto* set = first[0].find(kCur, "set");
    ASSERT_NE(set, nullptr);
    // Finger 2 fills the second slot but appears first, so it gets id 0; finger 1 follows later
    // with id 1.
    EXPECT_EQ(set->ints, std::vector<int32_t>{0});
    EXPECT_FLOAT_EQ(set->floats[0], 0.7f);
    EXPECT_FLOAT_EQ(set->floats[1], 0.8f);
    pollNext(fingers(2, 100, 200, 2, 700, 800));
    EXPECT_EQ(lastAlive(), (std::vector<int32_t>{0, 1}));
    // The text is compared to the letter, including the space after "First Cursor" and the two
    // spaces in "Second  Finger". The entries stand in order of appearance, with positions as
    // parts of the screen: 700 becomes 0.7.
    EXPECT_EQ(log.str(), "Second Cursor\nSecond Finger X = 0.7\nSecond  Finger Y = 0.8\n"
                         "First Cursor \nFirst Finger X = 0.1\nFirst Finger Y = 0.2\n")
        << "updates are not logged";
}

// Block thousandths become the nearest float of the decimal value.
TEST_F(TuioBridgeTest, PositionsAreThousandthsOfTheScreen)
{
    const struct {
        int thousandths;
        float expected;
    } cases[] = {{0, 0.0f}, {5, 0.005f}, {19, 0.019f}, {250, 0.25f}, {999, 0.999f}, {1000, 1.0f}};
    // The comparison has no tolerance on purpose: a result one float step beside the decimal
    // value, as a product in single precision can be, fails.
    for (const auto& c : cases) EXPECT_EQ(qr7tuio::TuioBridge::toUnit(c.thousandths), c.expected) << c.thousandths;
}

TEST_F(TuioBridgeTest, ShutdownMarkNeedsAllThreeFields)
{
    const struct {
        int status, x, y;
        bool ends;
    } cases[] = {{999, 999, 999, true}, {999, 500, 999, false}, {999, 999, 0, false}, {2, 999, 999, false}};
    // The last row is an ordinary finger near the corner, at 0.999 of both axes. The ending row
    // comes first and the others use the same bridge, so the mark leaves no state that would make
    // later polls return false.
    for (const auto& c : cases) {
        sink.take();
        EXPECT_EQ(pollNext(fingers(c.status, c.x, c.y)), !c.ends) << c.status << "/" << c.x << "/" << c.y;
        if (c.ends) {
            EXPECT_TRUE(sink.bundles.empty()) << "nothing is committed for the mark";
        }
    }
}

TEST_F(TuioBridgeTest, ZeroBlockGivesOnlyRefreshes)
{
    // Status 0 is neither a finger present nor one that was there before, so no cursor may come of
    // it, even at position 0, 0.
    for (int i = 0; i < 2500; ++i) ASSERT_TRUE(pollNext(fingers(0, 0, 0, 0, 0, 0)));
    auto sent = sink.take();
    ASSERT_FALSE(sent.empty());
    std::size_t cursorRefreshes = 0;
    for (const auto& b : sent) {
        EXPECT_TRUE(b.all("set").empty());
        if (b.messages[0].address == kCur) {
            EXPECT_EQ(b.find(kCur, "alive")->ints, std::vector<int32_t>{});
            ++cursorRefreshes;
        }
    }
    // 2.5 s plus the 1000 ms of pacing sleeps (present and absent counters): at most 4 seconds begin.
    EXPECT_GE(cursorRefreshes, 2u);
    EXPECT_LE(cursorRefreshes, 4u);
}

// Each pacing counter sleeps 1 ms when it stands at 1000, then counts on from 1.
TEST(TuioBridgePacing, SleepsOneMillisecondPerThousandPollsOfFingerOne)
{
    qr7::VirtualClock clock{5000};
    RecordingSink sink;
    TUIO::TuioServer server{sink};
    qr7tuio::TuioBridge bridge{server, clock, nullptr};
    // The two counters keep their values from phase to phase. Finger 1 present counts to 1000
    // without a sleep, and the next poll sleeps and leaves 1, so 999 more are needed before the
    // sixth phase sleeps. The absent counter stands at 1 before the last phase: its polls number
    // 1000 and 2000 sleep, which makes 2 ms.
    const struct {
        int status;
        int polls;
        uint32_t sleptMs;
    } phases[] = {{2, 1000, 0}, {2, 1, 1}, {1, 1000, 0}, {1, 1, 1}, {2, 999, 0}, {2, 1, 1}, {1, 2000, 2}};
    for (const auto& p : phases) {
        const uint32_t before = clock.tickMs();
        // Calls the bridge directly instead of advancing the clock, so the clock moves only by the
        // bridge's own sleeps and the difference is exactly the time slept.
        for (int i = 0; i < p.polls; ++i) bridge.poll(fingers(p.status, 10, 10));
        EXPECT_EQ(clock.tickMs() - before, p.sleptMs) << p.status << " x" << p.polls;
    }
}

// ---- the block copy ----

TEST(TuioBlockReader, FieldsComeFromTheirOffsetsLittleEndian)
{
    unsigned char block[qr7tuio::kBlockSize];
    for (std::size_t i = 0; i < sizeof block; ++i) block[i] = 0xEE; // counters and the rest: noise
    const struct {
        std::size_t offset;
        int32_t value;
    } fields[] = {{4, 2}, {8, 1000}, {12, -1},  // finger 1: status, x, y
                  {20, 999}, {24, 0x01020304}, {28, INT32_MIN}};  // finger 2
    for (const auto& f : fields)
        for (int b = 0; b < 4; ++b)
            block[f.offset + b] = static_cast<unsigned char>(static_cast<uint32_t>(f.value) >> (8 * b));
    const qr7tuio::BlockSnapshot s = qr7tuio::decodeBlock(block);
    EXPECT_EQ(s.status1, 2);
    EXPECT_EQ(s.x1, 1000);
    EXPECT_EQ(s.y1, -1);
    EXPECT_EQ(s.status2, 999);
    EXPECT_EQ(s.x2, 0x01020304);
    EXPECT_EQ(s.y2, INT32_MIN);
    EXPECT_EQ(s.counter1, static_cast<int32_t>(0xEEEEEEEE));
}

// In touch mode the controller leaves the block alone: one line after 10 s of a still block,
// none while the frame counters move, one again after the next still stretch.
TEST(QuietBlockNotice, OneLinePerStretchOfTenStillSeconds)
{
    qr7tuio::QuietBlockNotice notice;
    qr7tuio::BlockSnapshot still;  // a block nobody writes: all zero
    qr7tuio::BlockSnapshot writing = still;
    const struct {
        uint32_t ms;
        bool counterMoves;  // the controller wrote a frame since the last poll
        bool due;
    } polls[] = {
        {0, false, false},     {9999, false, false},  {10000, false, true}, {10001, false, false},
        {60000, false, false},  // told once per stretch
        {60010, true, false},  {60020, true, false},  {70010, true, false},  // a writing controller
        {80009, false, false}, {80010, false, true},   // still from 70010 on: 10 s later
        {4294967000u, true, false}, {9704, false, true},  // across the tick counter's wrap
    };
    qr7tuio::BlockSnapshot current = still;
    for (const auto& p : polls) {
        SCOPED_TRACE(p.ms);
        if (p.counterMoves) {
            ++writing.counter1;
            ++writing.counter2;
            current = writing;
        }
        EXPECT_EQ(notice.update(current, p.ms), p.due);
    }
    EXPECT_NE(std::string(qr7tuio::QuietBlockNotice::kText).find("touch mode (Win7Touch=0"), std::string::npos);
}

// The reader's block: plain bytes behind the shared memory interface.
struct BytesBlock : qr7::SharedMemory {
    void* data() override { return bytes; }
    std::size_t size() const override { return sizeof bytes; }
    bool fresh() const override { return true; }
    unsigned char bytes[qr7tuio::kBlockSize] = {};
};

// A poll copies only while holding the mutex; a holder that died does not stop the bridge.
TEST(TuioBlockReader, CopiesUnderTheMutexAndSkipsWhenItIsHeld)
{
    const std::string name = "qr7-tuio-test-" + std::to_string(getpid());
    // An object left by an earlier process with the same id could still be locked or damaged, so
    // the test starts from a new one.
    qr7::NamedMutex::unlink(name);
    auto mutex = qr7::NamedMutex::open(name);
    ASSERT_NE(mutex, nullptr);
    BytesBlock memory;
    unsigned char* block = memory.bytes;
    // Sets just the lowest byte of the status; the others are zero, so the little-endian value is
    // 2.
    block[qr7out::fingerRecordOffset(0) + qr7out::kRecordStatus] = 2;
    qr7tuio::SharedBlockReader reader(memory, *mutex);
    qr7tuio::BlockSnapshot s;

    ASSERT_TRUE(reader.read(&s));
    EXPECT_EQ(s.status1, 2);

    {   // another process holds it for longer than the wait
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        qr7test::ChildProcess holder([&] {
            auto m = qr7::NamedMutex::open(name);
            if (!m || !qr7::held(m->wait(1000))) return 1;
            const char held = 1;
            // The byte is written after the mutex is taken, so the parent, which waits for it,
            // does not read before the lock is held.
            if (write(ready[1], &held, 1) != 1) return 2;
            sleep(30);
            return 0;
        });
        close(ready[1]);
        pollfd p{ready[0], POLLIN, 0};
        const bool holding = ::poll(&p, 1, 5000) == 1;
        close(ready[0]);
        ASSERT_TRUE(holding);
        block[qr7out::fingerRecordOffset(0) + qr7out::kRecordStatus] = 1;
        // With s cleared and the block now at 1, the status tells the outcomes apart: 0 means
        // untouched, 1 would mean copied despite the lock.
        s = qr7tuio::BlockSnapshot{};
        EXPECT_FALSE(reader.read(&s)) << "the poll is skipped";
        EXPECT_EQ(s.status1, 0) << "and nothing is copied";
    }   // the holder is killed while holding: the mutex is abandoned

    ASSERT_TRUE(reader.read(&s));
    EXPECT_EQ(s.status1, 1);
    ASSERT_TRUE(reader.read(&s)) << "released after the copy";
    qr7::NamedMutex::unlink(name);
}

// A mutex that cannot be used at all (its object overwritten) is read past, so the bridge still
// follows the block and sees the closing marker; nothing is released that was not taken.
TEST(TuioBlockReader, ReadsPastAMutexThatCannotBeUsed)
{
    struct BrokenMutex : qr7::NamedMutex {
        // Failed is not the same as a mutex held by somebody else: there the poll is skipped, here
        // the reader goes on without the lock.
        qr7::WaitResult wait(int) override { return qr7::WaitResult::Failed; }
        void release() override { ++releases; }
        int releases = 0;
    } mutex;
    BytesBlock memory;
    memory.bytes[qr7out::fingerRecordOffset(0) + qr7out::kRecordStatus] = 2;
    qr7tuio::SharedBlockReader reader(memory, mutex);
    qr7tuio::BlockSnapshot s;
    ASSERT_TRUE(reader.read(&s));
    EXPECT_EQ(s.status1, 2);
    // Releasing after a failed wait would give back a lock this reader does not own.
    EXPECT_EQ(mutex.releases, 0);
}

// ---- command line ----

TEST(TuioArgs, CommandLineForms)
{
    // Empty pieces between commas are dropped, so ",,host.example,12ab,x" gives the host, then
    // port 12 from the leading digits, then flag 0 because x is no number. A single host leaves
    // the port at 0, not 3333; two or more words count as no argument at all. A number too large
    // ends at INT_MAX, and a fourth piece is ignored.
    const struct {
        std::vector<const char*> words;
        std::string host;
        int port;
        int flag;
    } cases[] = {
        {{}, "127.0.0.1", 3333, 0},
        {{"10.0.0.5,4000,1"}, "10.0.0.5", 4000, 1},
        {{"10.0.0.5"}, "10.0.0.5", 0, 0},
        {{"10.0.0.5", "4000"}, "127.0.0.1", 3333, 0},
        {{"10.0.0.5,4000", "1", "x"}, "127.0.0.1", 3333, 0},
        {{"10.0.0.5,,4000,,,1"}, "10.0.0.5", 4000, 1},
        {{",,host.example,12ab,x"}, "host.example", 12, 0},
        {{"h,port,2,extra"}, "h", 0, 2},
        {{"h,99999999999999999999,1"}, "h", INT_MAX, 1},
        {{",,,"}, "", 0, 0},
    };
    for (const auto& c : cases) {
        // The program's name takes the first place as in a real argv, so an empty word list gives
        // a count of 1.
        std::vector<const char*> argv{"QR7Tuio"};
        argv.insert(argv.end(), c.words.begin(), c.words.end());
        const auto a = qr7tuio::parseBridgeArgs(static_cast<int>(argv.size()), argv.data());
        const std::string label = c.words.empty() ? "(none)" : c.words[0];
        EXPECT_EQ(a.host, c.host) << label;
        EXPECT_EQ(a.port, c.port) << label;
        EXPECT_EQ(a.logFlag, c.flag) << label;
        EXPECT_EQ(a.fromArgument, c.words.size() == 1) << label;
    }
}

// ---- UDP ----

TEST(TuioUdpSender, UnusableTargetReportsAndSkipsSends)
{
    // A label longer than 63 characters fails in the resolver itself: no name server is asked.
    const std::string unresolvable = std::string(64, 'x') + ".invalid";
    const struct {
        std::string host;
        int port;
    } cases[] = {{unresolvable, 3333}, {"", 3333}, {"127.0.0.1", 70000}, {"127.0.0.1", -1}};
    for (const auto& c : cases) {
        // Capturing starts before the constructor, so it covers both calls. The exact match also
        // shows that the message appears once, although a packet is sent afterwards.
        testing::internal::CaptureStdout();
        TUIO::UdpSender sender(c.host, c.port);
        sender.sendPacket("x", 1);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "could not create socket\n") << c.host << ":" << c.port;
        EXPECT_FALSE(sender.isOpen());
    }
}

// Port 0 lets the system choose, and getsockname then tells which port it was. The caller owns the
// returned descriptor; on failure the result is -1 and bound is not written.
int bindLoopback(uint16_t port, uint16_t* bound)
{
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        if (fd >= 0) close(fd);
        return -1;
    }
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    *bound = ntohs(a.sin_port);
    return fd;
}

// A receiver that was closed for a while (ICMP "port unreachable" came back) loses nothing
// once it listens again.
TEST(TuioUdpSender, NoDatagramLostAfterReceiverWasClosed)
{
    uint16_t port = 0;
    int fd = bindLoopback(0, &port);
    ASSERT_GE(fd, 0);
    // Closing at once leaves a port number that was free a moment ago and now has no listener, so
    // datagrams to it are refused.
    close(fd);
    TUIO::UdpSender sender("127.0.0.1", port);
    ASSERT_TRUE(sender.isOpen());
    for (int i = 0; i < 5; ++i) sender.sendPacket("gone", 4); // refused; an odd count leaves a refusal pending
    usleep(20000); // let the refusals arrive
    uint16_t again = 0;
    fd = bindLoopback(port, &again);
    if (fd < 0) GTEST_SKIP() << "port taken meanwhile";
    const int kCount = 10;
    for (int i = 0; i < kCount; ++i) {
        const char byte = static_cast<char>('a' + i);
        // A refusal still pending can be reported by the next call on the socket in place of
        // sending. If the sender gave up at that point, "a" would be missing below.
        sender.sendPacket(&byte, 1);
    }
    std::string got;
    for (int i = 0; i < kCount; ++i) {
        pollfd p{fd, POLLIN, 0};
        // A lost datagram ends the loop after 2 seconds, and the shorter string then shows which
        // letters did arrive.
        if (::poll(&p, 1, 2000) != 1) break;
        char byte = 0;
        if (recv(fd, &byte, 1, 0) == 1) got += byte;
    }
    close(fd);
    EXPECT_EQ(got, "abcdefghij");
}

} // namespace
