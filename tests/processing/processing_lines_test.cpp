// Scan line operations, the graph buffer and its lock.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <qr7platform/log.h>
#include <qr7platform/named_mutex.h>

#include "processing/GraphBuffer.h"
#include "processing/LinearData.h"

namespace {

// SetScaled cuts the count at 64, so a longer vector gives a line of only 64 samples, and an empty
// one gives count 0.
LinearData Line(const std::vector<float>& v)
{
    LinearData line;
    line.SetScaled(static_cast<int32_t>(v.size()), v.data(), 1.0f);
    return line;
}

// ASSERT_EQ leaves only this helper when the counts differ, which keeps the loop from reading past
// the shorter side; the calling test still runs on. Samples are compared exactly, without a
// tolerance.
void ExpectLine(const LinearData& line, const std::vector<float>& expect)
{
    ASSERT_EQ(line.count, static_cast<int32_t>(expect.size()));
    for (size_t i = 0; i < expect.size(); ++i) EXPECT_EQ(line.values[i], expect[i]) << "sample " << i;
}

std::vector<float> Ramp(int n, float from, float step)
{
    std::vector<float> v(n);
    for (int i = 0; i < n; ++i) v[i] = from + step * static_cast<float>(i);
    return v;
}

TEST(LinearDataTest, SetScaledClampsTheCountFromOutside)
{
    // With 100 samples available, the cut to 64 comes from the line's own capacity and not from a
    // short source.
    const std::vector<float> src = Ramp(100, 1.0f, 1.0f);
    struct Case {
        int32_t n;
        int32_t expectCount;
    } cases[] = {{100, 64}, {64, 64}, {5, 5}, {0, 0}, {-3, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        LinearData line;
        line.SetScaled(c.n, src.data(), 2.0f);
        ASSERT_EQ(line.count, c.expectCount);
        for (int32_t i = 0; i < line.count; ++i) EXPECT_EQ(line.values[i], 2.0f * src[i]);
    }
}

TEST(LinearDataTest, SettersIgnoreAnAbsentArray)
{
    // A call with n = 10 and no array has to leave the count at 3 as well as the samples, so the
    // pointer must be checked before the count is stored.
    LinearData line = Line({1, 2, 3});
    line.SetScaled(10, nullptr, 1.0f);
    ExpectLine(line, {1, 2, 3});
    line.SetWindow(0, 3, nullptr, 1.0f);
    ExpectLine(line, {1, 2, 3});
}

TEST(LinearDataTest, SetWindowWritesOnlyInsideTheLine)
{
    // Source sample i goes to start + i and is dropped when that falls outside 0..5. With start
    // -10 the first ten are skipped and 20, 21, 22 land at 0..2; starts 6 and -13 miss the line by
    // one sample at either end.
    const std::vector<float> src = Ramp(13, 10.0f, 1.0f);  // 10, 11, …, 22
    struct Case {
        int32_t start;
        std::vector<float> expect;
    } cases[] = {
        {2, {0, 0, 10, 11, 12, 13}},
        {-10, {20, 21, 22, 0, 0, 0}},
        {5, {0, 0, 0, 0, 0, 10}},
        {6, {0, 0, 0, 0, 0, 0}},
        {-13, {0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        LinearData line = Line({0, 0, 0, 0, 0, 0});
        line.SetWindow(c.start, 13, src.data(), 1.0f);
        ExpectLine(line, c.expect);  // count stays 6
    }
}

TEST(LinearDataTest, AccumulateCopiesIntoAnEmptyLineAndAddsOtherwise)
{
    LinearData sum;
    sum.Accumulate(Line({1, 2, 3}));
    ExpectLine(sum, {1, 2, 3});
    sum.Accumulate(Line({10, 20, 30}));
    ExpectLine(sum, {11, 22, 33});
    // After Empty the next Accumulate copies again, so the sum takes over the new count of 2 as
    // well as the values, instead of adding to 11, 22, 33.
    sum.Empty();
    sum.Accumulate(Line({5, 6}));
    ExpectLine(sum, {5, 6});
}

TEST(LinearDataTest, WindowMinimumConsidersOnlyWindowSamplesInsideTheLine)
{
    // The background of 5 differs from the 0 returned when no sample lies in the window, so the
    // last case, samples 4..6, tells a real minimum from that default.
    std::vector<float> v(64, 5.0f);
    v[0] = 4.0f;
    v[1] = 3.0f;
    v[2] = 3.0f;
    v[3] = -1.0f;  // just outside a window of 0..2
    v[63] = 1.0f;
    const LinearData line = Line(v);
    struct Case {
        int32_t start, n;
        float expect;
    } cases[] = {
        {-2, 5, 3.0f},   // samples 0..2 only
        {0, 4, -1.0f},
        {70, 5, 0.0f},   // no sample inside
        {60, 13, 1.0f},  // runs off the end
        {10, 0, 0.0f},   // empty window
        {4, 3, 5.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.start << "," << c.n);
        EXPECT_EQ(line.WindowMinimum(c.start, c.n), c.expect);
    }
    EXPECT_EQ(LinearData().WindowMinimum(0, 13), 0.0f);
}

TEST(LinearDataTest, FillOutsideLeavesTheWindow)
{
    LinearData line = Line({1, 2, 3, 4, 5, 6});
    line.FillOutside(2, 3, -7.0f);
    ExpectLine(line, {-7, -7, 3, 4, 5, -7});
    line = Line({1, 2, 3});
    // This window covers -5..-4, entirely left of the line, so all three samples count as outside.
    line.FillOutside(-5, 2, 9.0f);
    ExpectLine(line, {9, 9, 9});
}

// RemoveFloor subtracts the mean of the two smallest samples, and InvertFromTop subtracts each
// sample from the mean of the two largest. For 3, 1, 2 the floor is (1 + 2) / 2 = 1.5 and the top
// (3 + 2) / 2 = 2.5, so the first sample becomes 1.5 and -0.5. Equal samples count separately,
// which is why 4, 4, 4 gives zeros.
TEST(LinearDataTest, FloorAndTopComeFromTheTwoExtremeSamples)
{
    struct Case {
        std::vector<float> in;
        std::vector<float> floorRemoved;
        std::vector<float> invertedFromTop;
    } cases[] = {
        {{3, 1, 2}, {1.5f, -0.5f, 0.5f}, {-0.5f, 1.5f, 0.5f}},
        {{2, 8, 4, 1, 9}, {0.5f, 6.5f, 2.5f, -0.5f, 7.5f}, {6.5f, 0.5f, 4.5f, 7.5f, -0.5f}},
        {{4, 4, 4}, {0, 0, 0}, {0, 0, 0}},
        {{7}, {7}, {-7}},  // one sample: reference 0
        {{}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in.size());
        const LinearData in = Line(c.in);
        // Seven stale samples show that the result takes over the source's count, even when the
        // source is empty.
        LinearData out = Line({99, 99, 99, 99, 99, 99, 99});
        out.RemoveFloor(in);
        ExpectLine(out, c.floorRemoved);
        out.InvertFromTop(in);
        ExpectLine(out, c.invertedFromTop);
        ExpectLine(in, c.in);  // the source is left alone
    }
}

// AdjustBaseline adds the difference times 0.001 when it is positive and times 0.1 when negative.
// Follow adds the gap to the raw line, times 0.01 upward and 0.1 downward: from 0.5, a raw value
// of 1.0 gives 0.505, while -1.0 gives 0.5 - 1.5 * 0.1 = 0.35.
TEST(LinearDataTest, BaselineOperationsAreAsymmetric)
{
    struct Case {
        float base, other;
        float adjusted;  // AdjustBaseline with `other` as averaged difference
        float followed;  // Follow with `other` as raw line
    } cases[] = {
        {0.5f, 1.0f, 0.5f + 1.0f * 0.001f, 0.5f + 0.5f * 0.01f},
        {0.5f, -1.0f, 0.5f + -1.0f * 0.1f, 0.5f + -1.5f * 0.1f},
        {0.5f, 0.0f, 0.5f, 0.5f + -0.5f * 0.1f},
        {0.5f, 0.5f, 0.5f + 0.5f * 0.001f, 0.5f},
        {0.5f, 0.4f, 0.5f + 0.4f * 0.001f, 0.5f + (0.4f - 0.5f) * 0.1f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.other);
        LinearData a = Line({c.base});
        a.AdjustBaseline(Line({c.other}));
        EXPECT_EQ(a.values[0], c.adjusted);
        LinearData f = Line({c.base});
        f.Follow(Line({c.other}));
        EXPECT_EQ(f.values[0], c.followed);
    }
}

// The buffer and the axis are shared by the whole process, so what one test leaves behind would
// reach the next. TheProcessWideBufferAndLockAreShared relies on the axis being GraphAxisNone
// again.
class GraphPublishTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::memset(GetGraphBuffer(), 0, sizeof(float) * kGraphBufferFloats);
        GetGraphLock().axis = GraphAxisNone;
    }
    void TearDown() override { GetGraphLock().axis = GraphAxisNone; }
};

TEST_F(GraphPublishTest, DifferenceWritesTheHalfOfItsAxis)
{
    const LinearData a = Line(Ramp(64, 1.0f, 0.25f));
    const LinearData b = Line(std::vector<float>(64, 0.5f));
    struct Case {
        int32_t axis;
        int32_t first;  // first float written, −1 for none
    } cases[] = {{GraphAxisNone, -1}, {GraphAxisX, 0}, {GraphAxisY, 256}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.axis);
        // Without clearing for each case, the samples written for the X axis at 0..63 would still
        // be there in the Y case, where only 256..319 may differ from 0.
        std::memset(GetGraphBuffer(), 0, sizeof(float) * kGraphBufferFloats);
        GetGraphLock().axis = c.axis;
        LinearData d;
        d.Difference(a, b);
        ASSERT_EQ(d.count, 64);
        const float* g = GetGraphBuffer();
        for (int i = 0; i < 64; ++i) {
            const float v = a.values[i] - b.values[i];
            EXPECT_EQ(d.values[i], v);
            if (c.first >= 0) {
                EXPECT_EQ(g[c.first + i], 4000.0f * v) << i;
            }
        }
        for (int i = 0; i < kGraphBufferFloats; ++i) {
            if (c.first >= 0 && i >= c.first && i < c.first + 64) continue;
            ASSERT_EQ(g[i], 0.0f) << "float " << i << " written";
        }
    }
}

// A mutex that answers each wait with a scripted result and counts releases.
class ScriptedMutex : public qr7::NamedMutex {
public:
    // The lock owns the mutex through a unique_ptr, so the counts go through pointers to locals of
    // the test, which are declared before the lock and outlive it.
    ScriptedMutex(qr7::WaitResult answer, int* waits, int* releases, int* timeoutSeen)
        : answer_(answer), waits_(waits), releases_(releases), timeoutSeen_(timeoutSeen) {}
    qr7::WaitResult wait(int timeoutMs) override
    {
        ++*waits_;
        *timeoutSeen_ = timeoutMs;
        return answer_;
    }
    void release() override { ++*releases_; }

private:
    qr7::WaitResult answer_;
    int* waits_;
    int* releases_;
    int* timeoutSeen_;
};

// Waiting on an abandoned mutex still makes the waiter its owner, so it must be released like an
// acquired one. After a timeout or failure there is nothing to give back.
TEST(GraphLockTest, ReleasesOnlyWhatTheWaitGot)
{
    struct Case {
        qr7::WaitResult answer;
        int expectReleases;
    } cases[] = {{qr7::WaitResult::Acquired, 1},
                 {qr7::WaitResult::Abandoned, 1},
                 {qr7::WaitResult::Timeout, 0},
                 {qr7::WaitResult::Failed, 0}};
    for (const Case& c : cases) {
        int waits = 0, releases = 0, timeout = 0;
        std::string name;
        GraphLock lock([&](const std::string& n, std::string*) {
            name = n;
            return std::unique_ptr<qr7::NamedMutex>(new ScriptedMutex(c.answer, &waits, &releases, &timeout));
        });
        EXPECT_EQ(name, "GraphMutexx");
        { GraphLockScope scope(lock); }
        EXPECT_EQ(waits, 1);
        EXPECT_EQ(timeout, 1000);
        EXPECT_EQ(releases, c.expectReleases);
    }
}

TEST(GraphLockTest, AMutexThatCannotBeMadeIsLoggedAndTheLockStillWorks)
{
    std::vector<std::string> messages;
    const qr7::LogSink previous = qr7::setLogSink([&](const std::string& m) { messages.push_back(m); });
    {
        GraphLock lock([](const std::string&, std::string* error) {
            if (error) *error = "refused";
            return std::unique_ptr<qr7::NamedMutex>();
        });
        EXPECT_FALSE(lock.HasMutex());
        EXPECT_FALSE(lock.Wait());
        GraphLockScope scope(lock);
        EXPECT_FALSE(scope.held());
    }
    // The sink refers to the local vector, so it must be replaced before ASSERT_EQ, which can
    // leave the test early.
    qr7::setLogSink(previous);
    // One message covers the construction, the Wait and the scope together: waiting without a
    // mutex logs nothing more.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "GraphMutex cannot be created - LinearData");
}

// Whether another thread gets the mutex "GraphMutexx" within `ms` (and gives it back).
bool OtherThreadGets(int ms)
{
    bool got = false;
    std::thread other([&] {
        auto mutex = qr7::NamedMutex::open("GraphMutexx");
        if (!mutex) return;
        got = qr7::held(mutex->wait(ms));
        if (got) mutex->release();
    });
    other.join();
    return got;
}

TEST(GraphLockTest, TheProcessWideBufferAndLockAreShared)
{
    LinearData a;
    LinearData b;
    EXPECT_EQ(GetGraphBuffer(), GetGraphBuffer());
    EXPECT_EQ(&GetGraphLock(), &GetGraphLock());
    EXPECT_EQ(GetGraphLock().axis, GraphAxisNone);
    // The lock is the platform's named mutex (the test's own namespace lets it be made): held
    // here, another thread that opens the name does not get it.
    GraphLock& lock = GetGraphLock();
    ASSERT_TRUE(lock.HasMutex());
    ASSERT_TRUE(lock.Wait());
    EXPECT_FALSE(OtherThreadGets(50));
    lock.Release();
    // A difference takes the mutex and gives it back (held by this thread, a recursive mutex
    // would not show a missing release here; the other thread does).
    GetGraphLock().axis = GraphAxisX;
    a.Difference(b, b);
    GetGraphLock().axis = GraphAxisNone;
    EXPECT_TRUE(OtherThreadGets(1000));
}

} // namespace
