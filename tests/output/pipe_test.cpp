// The touch pipe server with real clients: what each client receives, in which order, and that
// no client, however it behaves, can stall the writer or corrupt another client's stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <qr7platform/clock.h>
#include <qr7platform/local_pipe.h>
#include <qr7platform/log.h>

#include "ChildProcess.h"
#include "TempDir.h"
#include "FakeHid.h"
#include "ProcessSync.h"
#include "TestNames.h"
#include "global/Global_Data.h"
#include "output/ShareMouse.h"
#include "output/ShareMouseCommon.h"
#include "output/TouchPipeServer.h"
#include "HubFixtures.h"

using outtest::connectWithin;
using outtest::messageWaiting;
using outtest::readMessage;
using qr7test::Channel;
using qr7out::PipeMessage;

namespace {
using outtest::NoStretch;
using outtest::NullFilter;
using outtest::touchAt;

constexpr int kWaitMs = 5000;

// Collects the error log of the test process.
class LogCapture {
public:
    LogCapture()
    {
        // The sink holds a pointer to this object, so the destructor must put the previous sink
        // back before the lines go away. The tests declare the capture ahead of the server, so it
        // also outlives the server.
        previous_ = qr7::setLogSink([this](const std::string& m) { lines.push_back(m); });
    }
    ~LogCapture() { qr7::setLogSink(previous_); }
    std::vector<std::string> lines;

private:
    qr7::LogSink previous_;
};

// The floats are compared exactly on purpose: a value that changed at all on its way through the
// pipe counts as a different message.
bool sameMessage(const PipeMessage& a, const PipeMessage& b)
{
    return a.count == b.count && a.status == b.status && a.x == b.x && a.y == b.y &&
           a.finger == b.finger;
}

// What the load tests send: every field derived from the counter, so a misaligned read shows.
PipeMessage numbered(int32_t n) { return {n, 2, float(n), float(n % 1000), 1}; }
// Rebuilds the message from its count and compares all fields: count 1234 must come with x 1234
// and y 234.
bool isNumbered(const PipeMessage& m) { return sameMessage(m, numbered(m.count)); }
// Status and finger set this apart from the load messages: numbered(999) has the same count, x and
// y, but status 2 and finger 1.
const PipeMessage kClosing{999, 999, 999.0f, 999.0f, 0};

void broadcast(TouchPipeServer& server, const PipeMessage& m)
{
    server.broadcast(m.count, m.status, m.x, m.y, m.finger);
}

TEST(output_Pipe, ClientReadsFingerOneThenFingerTwoPerFrameThenTheClosingMessage)
{
    Global_Data global;
    global.setMode(Global_Data::Mouse);
    qr7test::FakeHidBackend hid;
    NullFilter j1, j2;
    NoStretch edge;
    outtest::TestNames names("frames");
    ShareMouseCommon common(names);
    ASSERT_TRUE(common.open());
    qr7::VirtualClock clock;
    ShareMouse hub(j1, j2, edge, hid, clock, global, common);

    struct Frame {
        ImagePeak2D t1, t2;
    };
    const Frame frames[] = {
        {touchAt(0.1f, 0.2f, true), touchAt(0.3f, 0.4f, false)},
        {touchAt(0.5f, 0.5f, true), touchAt(0.75f, 0.25f, true)},
        {touchAt(0.999f, 0.001f, true), touchAt(0.6f, 0.7f, true)},
        {touchAt(0.25f, 0.5f, false), touchAt(0.6f, 0.7f, false)},
    };
    // Frame 1 brings the pipe name into being; the client joins before frame 2. Each position
    // × 65535 in single precision, truncated: 0.5 → 32767.5, 0.75 → 49151.25, 0.25 → 16383.75,
    // 0.999f → 65469.46, 0.001f → 65.535, 0.6f → 39321.0, 0.7f → 45874.5.
    const std::vector<PipeMessage> expected = {
        {2, 2, 32767.0f, 32767.0f, 1}, {2, 2, 49151.0f, 16383.0f, 2},
        {3, 2, 65469.0f, 65.0f, 1},    {3, 2, 39321.0f, 45874.0f, 2},
        {4, 1, 16383.0f, 32767.0f, 1}, {4, 1, 39321.0f, 45874.0f, 2},
        kClosing,
    };

    const auto send = [&](const Frame& f) { hub.output(f.t1, f.t2, 0.0f, 1.0f, 0.0f, 1.0f, false); };
    send(frames[0]);
    ASSERT_TRUE(common.pipe().listening());

    Channel ready;
    const std::string name = common.names().pipe;
    qr7test::ChildProcess client([&] {
        auto c = connectWithin(name, kWaitMs);
        if (!c) return 10;
        ready.send();
        for (std::size_t i = 0; i < expected.size(); ++i) {
            PipeMessage m;
            if (!readMessage(*c, &m, kWaitMs)) return 20 + int(i);
            if (!sameMessage(m, expected[i])) return 40 + int(i);
        }
        return 0;
    });
    ASSERT_TRUE(ready.wait(kWaitMs));
    for (int k = 1; k < 4; ++k) send(frames[k]);
    common.writeClosingMarker();
    EXPECT_EQ(client.wait(kWaitMs), 0);
}

TEST(output_Pipe, NoClientEverMeansOneAcceptAttemptPerBroadcastAndNothingWritten)
{
    outtest::TestNames names("none");
    TouchPipeServer server(names.names().pipe);
    // The name does not exist until the first broadcast. This is why the other tests broadcast
    // once before they let a client connect.
    EXPECT_FALSE(server.listening());
    for (int i = 1; i <= 5; ++i) {
        broadcast(server, numbered(i));
        // One attempt per call, the first included, even though that call also has to start
        // listening.
        EXPECT_EQ(server.connectAttempts(), i);
    }
    EXPECT_TRUE(server.listening());
    EXPECT_EQ(server.count(), 0);
    EXPECT_EQ(server.bytesWritten(), 0);
}

TEST(output_Pipe, OneWaitingClientIsTakenPerBroadcast)
{
    outtest::TestNames names("order");
    TouchPipeServer server(names.names().pipe);
    broadcast(server, numbered(1));
    // Both clients connect before the next broadcast, so they queue up in this order and a must be
    // taken first.
    auto a = connectWithin(server.name(), kWaitMs);
    auto b = connectWithin(server.name(), kWaitMs);
    ASSERT_TRUE(a && b);
    broadcast(server, numbered(2));
    // The broadcast takes a client before it sends, so a gets message 2 from the same call that
    // accepted it, while b is still waiting.
    EXPECT_EQ(server.count(), 1);
    broadcast(server, numbered(3));
    EXPECT_EQ(server.count(), 2);

    PipeMessage m;
    ASSERT_TRUE(readMessage(*a, &m, kWaitMs));
    EXPECT_TRUE(sameMessage(m, numbered(2)));
    ASSERT_TRUE(readMessage(*a, &m, kWaitMs));
    EXPECT_TRUE(sameMessage(m, numbered(3)));
    ASSERT_TRUE(readMessage(*b, &m, kWaitMs));
    EXPECT_TRUE(sameMessage(m, numbered(3)));  // b joined one broadcast later
    // Nothing may be left over: a message sent twice, or message 2 reaching b late, would show
    // here.
    EXPECT_FALSE(messageWaiting(*a));
    EXPECT_FALSE(messageWaiting(*b));
}

// A client that stops reading fills its buffer; the writer must neither wait for it nor split a
// message in its stream.
TEST(output_Pipe, SilentClientNeverStallsTheWriterAndItsStreamStaysAligned)
{
    outtest::TestNames names("silent");
    qr7::VirtualClock clock;  // standing still: however long the run takes, the client is not stuck
    TouchPipeServer server(names.names().pipe, clock);
    broadcast(server, numbered(0));
    Channel connected, startReading, done;
    const std::string name = server.name();
    qr7test::ChildProcess client([&] {
        auto c = connectWithin(name, kWaitMs);
        if (!c) return 10;
        connected.send();
        if (!startReading.wait(30000)) return 11;
        int32_t previous = 0;
        for (long i = 0;; ++i) {
            PipeMessage m;
            if (!readMessage(*c, &m, kWaitMs)) return 12;
            if (sameMessage(m, kClosing)) break;
            if (!isNumbered(m)) return 13;                 // torn or shifted message
            if (i == 0 && m.count != 1) return 14;         // joined at the first broadcast
            if (m.count <= previous) return 15;
            previous = m.count;
        }
        done.send();
        return 0;
    });
    ASSERT_TRUE(connected.wait(kWaitMs));

    constexpr int kMessages = 20000;  // far more than any socket buffer holds
    const long long before = server.bytesWritten();
    for (int n = 1; n <= kMessages; ++n) broadcast(server, numbered(n));
    EXPECT_EQ(server.count(), 1);  // the silent client keeps its place
    EXPECT_LT(server.bytesWritten() - before, 20LL * kMessages) << "the buffer never filled";

    startReading.send();
    bool finished = false;
    for (int i = 0; i < 10000 && !finished; ++i) {
        broadcast(server, kClosing);
        finished = done.wait(1);
    }
    EXPECT_TRUE(finished);
    EXPECT_EQ(client.wait(kWaitMs), 0);
}

// Clients that come and go must not use up the table: only live clients hold a place.
TEST(output_Pipe, ManyConnectCyclesLeaveALiveClientServed)
{
    LogCapture log;
    outtest::TestNames names("cycles");
    TouchPipeServer server(names.names().pipe);
    broadcast(server, numbered(0));
    Channel done;
    const std::string name = server.name();
    qr7test::ChildProcess client([&] {
        // The connection closes at the end of each pass. 150 passes are more than the 100 places
        // in the table, so places that were not given back would run out before the live client
        // connects.
        for (int cycle = 0; cycle < 150; ++cycle) {
            auto c = connectWithin(name, kWaitMs);
            if (!c) return 10;
            PipeMessage m;
            if (!readMessage(*c, &m, kWaitMs)) return 11;
            if (!isNumbered(m)) return 12;
        }
        auto live = connectWithin(name, kWaitMs);
        if (!live) return 20;
        int32_t previous = -1;
        for (int i = 0; i < 5; ++i) {
            PipeMessage m;
            if (!readMessage(*live, &m, kWaitMs)) return 21;
            if (!isNumbered(m) || m.count <= previous) return 22;
            previous = m.count;
        }
        done.send();
        return 0;
    });

    bool finished = false;
    int most = 0;
    // The child cannot move on without a broadcast to take it and send it a message, so the parent
    // keeps sending. The wait of 1 ms gives the child time to run, and the bound turns a stuck
    // child into a failed test instead of a hang.
    for (int n = 1; n <= 20000 && !finished; ++n) {
        broadcast(server, numbered(n));
        most = std::max(most, server.count());
        finished = done.wait(1);
    }
    EXPECT_TRUE(finished);
    // Leaves room for a client that has just closed next to the one that follows it, and no more.
    EXPECT_LE(most, 2);
    EXPECT_EQ(client.wait(kWaitMs), 0);
    // The text after << is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(log.lines.empty()) << log.lines.front();
}

// 1,000 clients connect and leave: silent ones, ones that only send garbage, and ones that read a
// message first. Every one is taken and dropped again, and no descriptor or thread is left over.
// The longest broadcast is printed (a figure, not a limit).
TEST(output_Pipe, ThousandClientCyclesLeakNothing)
{
    LogCapture log;
    outtest::TestNames names("thousand");
    TouchPipeServer server(names.names().pipe);
    broadcast(server, numbered(0));
    ASSERT_TRUE(server.listening());
    // Counted after the first broadcast, so what the server opens to listen is part of the
    // baseline. The clients live in this process too, so their descriptors count until they are
    // reset.
    const std::size_t fdsBefore = outtest::openDescriptors();
    const std::size_t threadsBefore = outtest::threadCount();
    auto longest = std::chrono::steady_clock::duration::zero();
    int frame = 1;
    int longestFrame = 0;
    // Times a single broadcast. frame has already moved on when the time is compared, hence frame
    // - 1, and longestFrame must be set before longest is raised, or the comparison could no
    // longer be true.
    auto step = [&] {
        const auto start = std::chrono::steady_clock::now();
        broadcast(server, numbered(frame++));
        const auto took = std::chrono::steady_clock::now() - start;
        if (took > longest) longestFrame = frame - 1;
        longest = std::max(longest, took);
    };
    std::vector<uint8_t> garbage(4096);
    for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<uint8_t>(i * 131 + 7);
    int taken = 0;
    for (int cycle = 0; cycle < 1000; ++cycle) {
        SCOPED_TRACE(cycle);
        auto client = connectWithin(server.name(), kWaitMs);
        ASSERT_NE(client, nullptr);
        const long attempts = server.connectAttempts();
        // A waiting client is taken only by a broadcast, so the loop keeps broadcasting until it
        // has a place. The previous cycle ended with a count of 0, so a count of 1 can only be
        // this client.
        for (int n = 0; n < 1000 && server.count() == 0; ++n) step();
        ASSERT_EQ(server.count(), 1);
        ASSERT_GT(server.connectAttempts(), attempts);
        ++taken;
        switch (cycle % 3) {
        case 0: // silent
            break;
        case 1: // garbage the server never reads
            // The length is cycle + 1, here from 2 to 998 bytes. It is never 0, which could not
            // pass the check for a positive result.
            ASSERT_GT(client->writeSome(garbage.data(), 1 + static_cast<std::size_t>(cycle) % garbage.size()), 0);
            break;
        default: {
            PipeMessage m;
            // The broadcast that took the client already sent it a message and this one sends
            // another. Only one is read, so the client leaves with data still unread.
            step();
            ASSERT_TRUE(readMessage(*client, &m, kWaitMs));
            EXPECT_TRUE(isNumbered(m));
        }
        }
        client.reset();
        // The server notices a closed client during a broadcast, so the drop needs at least one
        // more step.
        for (int n = 0; n < 1000 && server.count() != 0; ++n) step();
        ASSERT_EQ(server.count(), 0) << "a client that left is dropped";
    }
    EXPECT_EQ(taken, 1000);
    // Must match exactly: even one descriptor kept in 1,000 cycles fails the test.
    EXPECT_EQ(outtest::openDescriptors(), fdsBefore);
    EXPECT_EQ(outtest::threadCount(), threadsBefore);
    EXPECT_TRUE(log.lines.empty()) << log.lines.front();
    const double us = std::chrono::duration<double, std::micro>(longest).count();
    RecordProperty("longest_broadcast_us", std::to_string(us));
    std::printf("longest broadcast over 1,000 client cycles: %.1f us (frame %d of %d)\n", us, longestFrame, frame - 1);
}

// All places taken: no new client is taken (and the line says so), the clients there still
// receive every message; when one leaves, the waiting client takes its place.
TEST(output_Pipe, HundredLiveClientsKeepReceivingAndANewOneWaitsUntilOneLeaves)
{
    LogCapture log;
    outtest::TestNames names("full");
    qr7::VirtualClock clock;
    TouchPipeServer server(names.names().pipe, clock);
    broadcast(server, numbered(0));
    std::vector<std::unique_ptr<qr7::PipeConnection>> clients;
    for (int i = 0; i < 100; ++i) {
        clients.push_back(connectWithin(server.name(), kWaitMs));
        ASSERT_TRUE(clients.back());
        broadcast(server, numbered(i + 1));
    }
    ASSERT_EQ(server.count(), 100);
    auto waiting = connectWithin(server.name(), kWaitMs);
    ASSERT_TRUE(waiting);

    const long attempts = server.connectAttempts();
    broadcast(server, numbered(1000));
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0], "Please restart controller (all 100 touch pipe client places taken, 1 time)");
    EXPECT_EQ(server.connectAttempts(), attempts);
    EXPECT_FALSE(messageWaiting(*waiting));

    clients[0].reset();  // one leaves: its place goes to the waiting client
    broadcast(server, numbered(1001));
    EXPECT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(server.count(), 100);
    PipeMessage m;
    ASSERT_TRUE(readMessage(*waiting, &m, kWaitMs));
    EXPECT_TRUE(sameMessage(m, numbered(1001)));
    // The last client to join has seen exactly its own messages: 100, then 1000 and 1001.
    for (int32_t n : {100, 1000, 1001}) {
        ASSERT_TRUE(readMessage(*clients.back(), &m, kWaitMs));
        EXPECT_TRUE(sameMessage(m, numbered(n))) << n;
    }
}

// Reads whatever the client has waiting, without waiting itself; false when the server closed it.
bool drain(qr7::PipeConnection& c)
{
    uint8_t buf[4096];
    while (messageWaiting(c)) {
        const ssize_t n = c.readSomeFor(buf, sizeof buf, 1000);
        if (n <= 0) return false;
    }
    return true;
}

// One client at 200 broadcasts a second (5 ms of virtual time each): one that reads now and
// then keeps its place although its buffer fills between two reads; one that stops reading is
// dropped at the first broadcast 5 s after the first one that found its buffer full.
TEST(output_Pipe, AClientWhoseBufferStaysFullFor5sIsDropped)
{
    struct Case {
        const char* label;
        uint32_t readEveryMs;  // 0: never
        bool dropped;
    };
    const Case cases[] = {
        {"reads every 4 s", 4000, false},
        {"never reads", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        LogCapture log;
        outtest::TestNames names("stuck");
        qr7::VirtualClock clock;
        TouchPipeServer server(names.names().pipe, clock);
        broadcast(server, numbered(0));
        auto client = connectWithin(server.name(), kWaitMs);
        ASSERT_TRUE(client);
        broadcast(server, numbered(1));
        ASSERT_EQ(server.count(), 1);
        bool full = false;
        uint32_t fullSince = 0;
        uint32_t lastRead = clock.tickMs();
        bool everFull = false;
        int32_t n = 2;
        for (; n < 6000 && server.count() == 1; ++n) {
            clock.advance(5);
            if (c.readEveryMs != 0 && clock.tickMs() - lastRead >= c.readEveryMs) {
                ASSERT_TRUE(drain(*client));
                lastRead = clock.tickMs();
            }
            const long long before = server.bytesWritten();
            broadcast(server, numbered(n));
            if (server.count() == 0) break;
            // Seen from outside: the message was not stored whole.
            const bool behind = server.bytesWritten() - before != 20;
            if (behind && !full) fullSince = clock.tickMs();
            full = behind;
            everFull = everFull || behind;
        }
        EXPECT_TRUE(everFull) << "the buffer never filled: the case shows nothing";
        EXPECT_EQ(server.count() == 0, c.dropped);
        if (c.dropped) {
            EXPECT_TRUE(full);
            EXPECT_EQ(clock.tickMs() - fullSince, TouchPipeServer::kStuckMs) << "dropped at broadcast " << n;
            EXPECT_FALSE(drain(*client)) << "the server closed its end";
        }
        EXPECT_TRUE(log.lines.empty());
    }
}

// 100 clients that never read hold every place; a new client waits. Their buffers fill, and 5 s
// later they give their places up: the new client is taken and receives whole messages. Until
// then the line is logged at most once a second, with the count of broadcasts that found every
// place taken.
TEST(output_Pipe, HundredStuckClientsGiveTheirPlacesUpToANewClient)
{
    LogCapture log;
    outtest::TestNames names("hundred-stuck");
    qr7::VirtualClock clock;
    TouchPipeServer server(names.names().pipe, clock);
    std::vector<uint32_t> loggedAt;
    auto previous = qr7::setLogSink([&](const std::string& m) {
        log.lines.push_back(m);
        loggedAt.push_back(clock.tickMs());
    });
    broadcast(server, numbered(0));
    std::vector<std::unique_ptr<qr7::PipeConnection>> stuck;
    int32_t n = 1;
    for (int i = 0; i < TouchPipeServer::kMaxClients; ++i) {
        stuck.push_back(connectWithin(server.name(), kWaitMs));
        ASSERT_TRUE(stuck.back());
        clock.advance(5);
        broadcast(server, numbered(n++));
    }
    ASSERT_EQ(server.count(), TouchPipeServer::kMaxClients);
    const uint32_t tableFull = clock.tickMs();
    auto newcomer = connectWithin(server.name(), kWaitMs);
    ASSERT_TRUE(newcomer);

    long fullBroadcasts = 0;
    uint32_t taken = 0;
    for (int i = 0; i < 100000 && taken == 0; ++i) {
        clock.advance(5);
        const long attempts = server.connectAttempts();
        broadcast(server, numbered(n++));
        if (server.connectAttempts() == attempts) ++fullBroadcasts;
        if (messageWaiting(*newcomer)) taken = clock.tickMs();
    }
    qr7::setLogSink(previous);
    ASSERT_NE(taken, 0u) << "the new client was never taken";
    EXPECT_GE(taken - tableFull, TouchPipeServer::kStuckMs) << "a place was given up before any buffer could be full 5 s";
    for (int k = 0; k < 5; ++k) {
        PipeMessage m;
        clock.advance(5);
        broadcast(server, numbered(n++));
        ASSERT_TRUE(readMessage(*newcomer, &m, kWaitMs));
        EXPECT_TRUE(isNumbered(m));
    }
    // The stuck clients' connections were closed: after what was stored, the end.
    EXPECT_FALSE(drain(*stuck.front()));

    ASSERT_FALSE(log.lines.empty());
    long logged = 0;
    for (std::size_t k = 0; k < log.lines.size(); ++k) {
        SCOPED_TRACE(log.lines[k]);
        const std::string prefix = "Please restart controller (all 100 touch pipe client places taken, ";
        ASSERT_EQ(log.lines[k].rfind(prefix, 0), 0u);
        logged += std::stol(log.lines[k].substr(prefix.size()));
        if (k > 0) {
            EXPECT_GE(loggedAt[k] - loggedAt[k - 1], TouchPipeServer::kRestartLogMs);
        }
    }
    EXPECT_LE(log.lines.size(), (taken - tableFull) / TouchPipeServer::kRestartLogMs + 1);
    // Every full broadcast is counted once: in a line, or after the last one.
    EXPECT_LE(logged, fullBroadcasts);
    EXPECT_GT(logged, fullBroadcasts - long(TouchPipeServer::kRestartLogMs / 5) - 1);
}

TEST(output_Pipe, ClosedClientLosesItsPlaceAndOthersKeepReceiving)
{
    outtest::TestNames names("gone");
    TouchPipeServer server(names.names().pipe);
    broadcast(server, numbered(0));
    auto a = connectWithin(server.name(), kWaitMs);
    broadcast(server, numbered(1));
    auto b = connectWithin(server.name(), kWaitMs);
    broadcast(server, numbered(2));
    ASSERT_EQ(server.count(), 2);
    a.reset();
    // The same call drops a and still serves b. The messages a never read are lost with its
    // connection.
    broadcast(server, numbered(3));
    EXPECT_EQ(server.count(), 1);
    PipeMessage m;
    ASSERT_TRUE(readMessage(*b, &m, kWaitMs));
    // b was taken by broadcast 2, so message 1 is not in its stream.
    EXPECT_TRUE(sameMessage(m, numbered(2)));
    ASSERT_TRUE(readMessage(*b, &m, kWaitMs));
    EXPECT_TRUE(sameMessage(m, numbered(3)));
}

} // namespace
