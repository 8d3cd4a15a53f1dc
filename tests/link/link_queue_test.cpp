#include "link/InputQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

// Byte i is seed + 7 * i, cut to 8 bits: pattern(4, 9) gives 9, 16, 23, 30. Neighbouring bytes
// differ, so a copy starting at the wrong offset shows up.
std::vector<uint8_t> pattern(int n, uint8_t seed)
{
    std::vector<uint8_t> v(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) v[static_cast<std::size_t>(i)] = static_cast<uint8_t>(seed + i * 7);
    return v;
}

// count, size and withBytes go into Push; the stored pair is what Pop must return. A storedCount
// of 0 also tells the test to expect the earlier entry gone.
struct PushCase {
    const char* name;
    int count;
    int size;
    bool withBytes;
    int storedCount;
    int storedSize;
};

// Test names already carry the case name; keep CTest's listing short.
void PrintTo(const PushCase& c, std::ostream* os) { *os << c.name; }

class InputQueuePush : public ::testing::TestWithParam<PushCase> {};

TEST_P(InputQueuePush, ClampsCountAndSize)
{
    const PushCase& c = GetParam();
    InputQueue q;
    // One entry ahead, so the case also shows whether a count of 0 empties the queue.
    const std::vector<uint8_t> first = pattern(4, 9);
    ASSERT_TRUE(q.Push(4, 1, first.data()));

    const std::vector<uint8_t> src = pattern(600, 1);
    EXPECT_TRUE(q.Push(c.count, c.size, c.withBytes ? src.data() : nullptr));

    const bool emptied = c.storedCount == 0;
    EXPECT_EQ(q.Used(), emptied ? 1 : 2);
    EXPECT_EQ(q.Free(), 100 - q.Used());  // the queue holds 100 entries
    int count = -1, size = -1;
    std::vector<uint8_t> out(512, 0xEE);
    if (!emptied) {
        uint8_t earlier[512];
        ASSERT_TRUE(q.Pop(&count, &size, earlier));
    }
    ASSERT_TRUE(q.Pop(&count, &size, out.data()));
    EXPECT_EQ(count, c.storedCount);
    EXPECT_EQ(size, c.storedSize);
    const std::size_t n = static_cast<std::size_t>(c.storedCount * c.storedSize);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + static_cast<long>(n), src.begin()));
    // Nothing beyond count × size is written into the caller's buffer.
    if (n < out.size()) {
        EXPECT_EQ(out[n], 0xEE);
    }
    EXPECT_FALSE(q.Pop(&count, &size, out.data()));
}

// Count is held to 0..256 and size to 1..2: 300 becomes 256, -5 becomes 0, size 3 becomes 2, and
// sizes 0 and -4 become 1. A null source stores count 0 whatever count was asked for.
INSTANTIATE_TEST_SUITE_P(
    Cases, InputQueuePush,
    ::testing::Values(PushCase{"plain", 64, 1, true, 64, 1},
                      PushCase{"words", 128, 2, true, 128, 2},
                      PushCase{"countAbove256", 300, 1, true, 256, 1},
                      PushCase{"fullWords", 300, 2, true, 256, 2},
                      PushCase{"size3", 10, 3, true, 10, 2},
                      PushCase{"size0", 10, 0, true, 10, 1},
                      PushCase{"sizeNegative", 10, -4, true, 10, 1},
                      PushCase{"countNegative", -5, 2, true, 0, 2},
                      PushCase{"noBytes", 20, 1, false, 0, 1},
                      PushCase{"countZero", 0, 1, true, 0, 1}),
    [](const ::testing::TestParamInfo<PushCase>& info) { return std::string(info.param.name); });

TEST(InputQueue, DropsTheHundredAndFirstAndKeepsOrderAcrossTheRing)
{
    InputQueue q;
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 101; ++i) {
            const uint8_t b[3] = {static_cast<uint8_t>(round), static_cast<uint8_t>(i), 0x5A};
            // Entries 0 to 99 fit; number 100 is refused and must leave the stored ones untouched.
            EXPECT_EQ(q.Push(3, 1, b), i < 100) << "round " << round << " entry " << i;
        }
        EXPECT_EQ(q.Used(), 100);
        EXPECT_EQ(q.Free(), 0);
        // Take half, refill the half: the ring wraps and order holds.
        uint8_t out[512];
        int count = 0, size = 0;
        for (int i = 0; i < 50; ++i) {
            ASSERT_TRUE(q.Pop(&count, &size, out));
            EXPECT_EQ(out[1], i);
        }
        for (int i = 0; i < 50; ++i) {
            const uint8_t b[3] = {static_cast<uint8_t>(round), static_cast<uint8_t>(100 + i), 0x5A};
            EXPECT_TRUE(q.Push(3, 1, b));
        }
        // Entries 50 to 99 from the first fill come out before the refill, which was tagged 100 to
        // 149.
        for (int i = 50; i < 150; ++i) {
            ASSERT_TRUE(q.Pop(&count, &size, out));
            EXPECT_EQ(count, 3);
            EXPECT_EQ(out[0], round);
            EXPECT_EQ(out[1], static_cast<uint8_t>(i));
        }
        EXPECT_FALSE(q.Pop(&count, &size, out));
        EXPECT_EQ(q.Free(), 100);
    }
}

// The marker pops as a successful read with count 0 and size 1, which a consumer can tell from an
// empty queue, where Pop returns false. It uses one of the 100 places, so only 99 of the next 100
// pushes fit.
TEST(InputQueue, ClearLeavesOneMarkerThatTakesAPlace)
{
    InputQueue q;
    const uint8_t b[4] = {1, 2, 3, 4};
    for (int i = 0; i < 30; ++i) q.Push(4, 1, b);
    q.Clear();
    EXPECT_EQ(q.Used(), 1);
    int accepted = 0;
    for (int i = 0; i < 100; ++i) accepted += q.Push(4, 1, b) ? 1 : 0;
    EXPECT_EQ(accepted, 99);
    int count = -1, size = -1;
    uint8_t out[512];
    ASSERT_TRUE(q.Pop(&count, &size, out));
    EXPECT_EQ(count, 0);
    EXPECT_EQ(size, 1);
}

// One producer and one consumer hammer the queue; every entry must arrive whole and in order.
TEST(InputQueue, ProducerAndConsumerThreadsSeeWholeEntriesInOrder)
{
    InputQueue q;
    constexpr int kEntries = 20000;
    std::atomic<bool> producerDone{false};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::thread producer([&] {
        uint8_t b[512];
        for (int i = 0; i < kEntries && std::chrono::steady_clock::now() < deadline;) {
            // The low byte of i fills the entry and the high byte then replaces b[0]. For i = 300
            // that is 1 followed by 44s, which the consumer joins back into 300. A mix of two
            // entries would break the run of equal bytes.
            for (int k = 0; k < 512; ++k) b[k] = static_cast<uint8_t>(i);
            b[0] = static_cast<uint8_t>(i >> 8);
            // i moves on only when the entry was accepted, so a full queue means a retry and no
            // number is skipped.
            if (q.Push(256, 2, b)) ++i;
            else std::this_thread::yield();
        }
        producerDone = true;
    });
    int expected = 0;
    bool whole = true;
    uint8_t out[512];
    while (expected < kEntries && std::chrono::steady_clock::now() < deadline) {
        int count = 0, size = 0;
        if (!q.Pop(&count, &size, out)) {
            std::this_thread::yield();
            continue;
        }
        const int got = (out[0] << 8) | out[1];
        if (got != (expected & 0xFFFF) || count != 256 || size != 2) whole = false;
        for (int k = 1; k < 512; ++k) whole = whole && out[k] == static_cast<uint8_t>(expected);
        ++expected;
    }
    producer.join();
    EXPECT_TRUE(producerDone);
    // The producer also sets its flag when the deadline stops it, so this count is what shows that
    // all entries arrived.
    EXPECT_EQ(expected, kEntries);
    EXPECT_TRUE(whole);
}

} // namespace
