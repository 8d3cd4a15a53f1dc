// A client whose buffer takes only part of a message must still see whole messages, in order.
#include <gtest/gtest.h>

#include <vector>

#include "output/MessageStream.h"
#include "wire/TouchWire.h"

namespace {

// A client buffer with a given room; what it takes is appended to the stream the client reads.
struct ScriptedClient {
    long room = 0;
    bool gone = false;
    std::vector<uint8_t> stream;

    // Behaves like a non-blocking socket: it takes what fits, returns 0 when there is no room and
    // -1 once the client has gone. Since n never exceeds room, room cannot go negative, which the
    // cast to size_t relies on.
    ssize_t write(const uint8_t* data, std::size_t size)
    {
        if (gone) return -1;
        const std::size_t n = std::min<std::size_t>(size, std::size_t(room));
        stream.insert(stream.end(), data, data + n);
        room -= long(n);
        return ssize_t(n);
    }
};

// x and y both follow from the count, so a read at the wrong offset shows. Message 4 carries x 4
// and y 12.
qr7out::PipeMessage numbered(int32_t n) { return {n, 2, float(n), float(n * 3), 1}; }

struct StreamCase {
    const char* name;
    std::vector<long> roomBeforeEach;  // room made by the reader before each message
    std::vector<int32_t> received;     // the whole messages the client ends up with
};

class output_MessageStream : public ::testing::TestWithParam<StreamCase> {};

TEST_P(output_MessageStream, OnlyWholeMessagesInOrder)
{
    const StreamCase& c = GetParam();
    ScriptedClient client;
    MessageStream stream;
    long long written = 0;
    auto write = [&client](const uint8_t* d, std::size_t s) { return client.write(d, s); };
    int32_t n = 0;
    for (long room : c.roomBeforeEach) {
        // Unused room carries over to the next message.
        client.room += room;
        uint8_t bytes[qr7out::kPipeMessageSize];
        qr7out::encodePipeMessage(numbered(++n), bytes);
        // A skipped message still counts as success; false is kept for a lost client.
        ASSERT_TRUE(stream.send(write, bytes, &written));
    }
    EXPECT_EQ(written, (long long)client.stream.size());
    // Each case must therefore end with its last started message complete.
    ASSERT_EQ(client.stream.size() % qr7out::kPipeMessageSize, 0u) << "torn message at the end";
    std::vector<int32_t> got;
    for (std::size_t at = 0; at < client.stream.size(); at += qr7out::kPipeMessageSize) {
        const qr7out::PipeMessage m = qr7out::decodePipeMessage(client.stream.data() + at);
        ASSERT_EQ(m.x, float(m.count)) << "misaligned at byte " << at;
        ASSERT_EQ(m.y, float(m.count * 3));
        got.push_back(m.count);
    }
    EXPECT_EQ(got, c.received);
}

// A message is 20 bytes. With room 20, 19, 1, 20, message 1 fits, message 2 leaves one byte over,
// the third send only writes that byte and drops message 3, and message 4 fits. With 12 then 28,
// the second send writes the missing 8 bytes and all of message 2.
const StreamCase kStreams[] = {
    {"RoomForEverything", {20, 20, 20}, {1, 2, 3}},
    {"FullBufferSkipsWholeMessages", {20, 0, 0, 20}, {1, 4}},
    {"PartMessageIsFinishedFirst", {7, 13, 20}, {1, 3}},
    {"PartMessageFinishedAcrossSeveralTries", {5, 3, 4, 8, 20}, {1, 5}},
    {"RoomForTheRestAndTheNext", {12, 28}, {1, 2}},
    {"FinishedThenPartAgainThenFinished", {20, 19, 1, 20}, {1, 2, 4}},
};

INSTANTIATE_TEST_SUITE_P(Output, output_MessageStream, ::testing::ValuesIn(kStreams),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(output_MessageStreamGone, ClientThatHasGoneIsReported)
{
    ScriptedClient client;
    MessageStream stream;
    long long written = 0;
    auto write = [&client](const uint8_t* d, std::size_t s) { return client.write(d, s); };
    uint8_t bytes[qr7out::kPipeMessageSize];
    qr7out::encodePipeMessage(numbered(1), bytes);
    client.room = 9;
    EXPECT_TRUE(stream.send(write, bytes, &written));
    // 20 bytes less the 9 that fitted.
    EXPECT_EQ(stream.pendingBytes(), 11u);
    client.gone = true;
    EXPECT_FALSE(stream.send(write, bytes, &written));
}

} // namespace
