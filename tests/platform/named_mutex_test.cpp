// Named mutexes across processes: exclusion, abandonment by a dying holder, bounded waits.
#include "platform_test_util.h"

#include <qr7platform/named_mutex.h>
#include <qr7platform/shared_memory.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <qr7platform/object_namespace.h>
#include <random>
#include <sys/mman.h>
#include <unistd.h>

namespace {

using qr7::NamedMutex;
using qr7::WaitResult;
using qr7test::Channel;
using qr7test::Child;

constexpr int kWaitMs = 10000;

class NamedMutexTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        NamedMutex::unlink(name);
        qr7::SharedMemory::unlink(dataName);
    }

    // A child that takes the mutex, reports 'h', and then ends the way `end` says.
    std::unique_ptr<Child> holder(Channel& held, std::function<int()> end)
    {
        return std::make_unique<Child>([this, &held, end] {
            auto own = NamedMutex::open(name);
            if (!own || own->wait(kWaitMs) != WaitResult::Acquired) return 1;
            held.send('h');
            return end();
        });
    }

    std::string name = qr7test::uniqueName("mtx");
    std::string dataName = qr7test::uniqueName("mtxdata");
};

// However the holder goes away without releasing, the next waiter gets the mutex and is told.
struct HolderEnd {
    const char* label;
    bool killed; // SIGKILL from outside, else the holder closes the mutex and exits on its own
};

void PrintTo(const HolderEnd& c, std::ostream* os) { *os << c.label; }

class NamedMutexAbandoned : public NamedMutexTest, public ::testing::WithParamInterface<HolderEnd> {};

TEST_P(NamedMutexAbandoned, NextWaiterTakesItOver)
{
    auto mutex = NamedMutex::open(name);
    ASSERT_NE(mutex, nullptr);
    Channel held;
    auto child = GetParam().killed ? holder(held,
                                            [] {
                                                pause();
                                                return 0;
                                            })
                                   : holder(held, [] { return 0; });
    ASSERT_EQ(held.receive(kWaitMs), 'h');
    if (GetParam().killed)
        child->killNow();
    else
        ASSERT_EQ(child->wait(kWaitMs), 0);

    EXPECT_EQ(mutex->wait(kWaitMs), WaitResult::Abandoned);
    mutex->release();
    // Recovered: the next wait is an ordinary one.
    EXPECT_EQ(mutex->wait(kWaitMs), WaitResult::Acquired);
    mutex->release();
}

INSTANTIATE_TEST_SUITE_P(Cases, NamedMutexAbandoned,
                         ::testing::Values(HolderEnd{"Killed", true}, HolderEnd{"ExitedHolding", false}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(NamedMutexTest, WaitOnHeldMutexTimesOut)
{
    auto mutex = NamedMutex::open(name);
    ASSERT_NE(mutex, nullptr);
    Channel held, finish;
    auto child = std::make_unique<Child>([&] {
        auto own = NamedMutex::open(name);
        if (!own || own->wait(kWaitMs) != WaitResult::Acquired) return 1;
        held.send('h');
        if (finish.receive(kWaitMs) != 'f') return 2;
        own->release();
        return 0;
    });
    ASSERT_EQ(held.receive(kWaitMs), 'h');

    EXPECT_EQ(mutex->wait(0), WaitResult::Timeout);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(mutex->wait(100), WaitResult::Timeout);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(90));
    EXPECT_LT(waited, std::chrono::milliseconds(kWaitMs));
    // A release by a thread that does not hold it changes nothing.
    mutex->release();
    EXPECT_EQ(mutex->wait(0), WaitResult::Timeout);

    finish.send('f');
    ASSERT_EQ(child->wait(kWaitMs), 0);
    EXPECT_EQ(mutex->wait(kWaitMs), WaitResult::Acquired);
    mutex->release();
}

TEST_F(NamedMutexTest, HolderMayWaitAgain)
{
    auto mutex = NamedMutex::open(name);
    ASSERT_NE(mutex, nullptr);
    ASSERT_EQ(mutex->wait(0), WaitResult::Acquired);
    ASSERT_EQ(mutex->wait(0), WaitResult::Acquired);
    auto probe = [&] {
        Child other([&] {
            auto own = NamedMutex::open(name);
            if (!own) return 1;
            const WaitResult r = own->wait(0);
            if (qr7::held(r)) own->release();
            return r == WaitResult::Timeout ? 10 : 20;
        });
        return other.wait(kWaitMs);
    };
    mutex->release();
    EXPECT_EQ(probe(), 10) << "still held once";
    mutex->release();
    EXPECT_EQ(probe(), 20) << "free after the second release";
}

TEST_F(NamedMutexTest, ExcludesAcrossProcesses)
{
    constexpr int kWorkers = 3;
    constexpr int kRounds = 2000;
    auto data = qr7::SharedMemory::open(dataName, sizeof(long));
    ASSERT_NE(data, nullptr);
    auto mutex = NamedMutex::open(name); // keeps the mutex object alive for all workers
    ASSERT_NE(mutex, nullptr);
    Channel go;
    std::vector<std::unique_ptr<Child>> workers;
    for (int w = 0; w < kWorkers; ++w) {
        workers.push_back(std::make_unique<Child>([&] {
            auto own = NamedMutex::open(name);
            auto block = qr7::SharedMemory::open(dataName, sizeof(long));
            if (!own || !block || go.receive(kWaitMs) != 'g') return 1;
            volatile long* counter = static_cast<long*>(block->data());
            for (int i = 0; i < kRounds; ++i) {
                if (own->wait(kWaitMs) != WaitResult::Acquired) return 2;
                const long seen = *counter;
                sched_yield(); // widen the window a missing exclusion would lose updates in
                *counter = seen + 1;
                own->release();
            }
            return 0;
        }));
    }
    for (int w = 0; w < kWorkers; ++w) go.send('g');
    for (auto& w : workers) EXPECT_EQ(w->wait(30000), 0);
    EXPECT_EQ(*static_cast<long*>(data->data()), long(kWorkers) * kRounds);
}

TEST(NamedMutexRefused, BadNames)
{
    for (const std::string bad : {"", "a/b", ".."}) {
        std::string error;
        EXPECT_EQ(NamedMutex::open(bad, &error), nullptr) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
}

// The mutex object as it lies in memory: a "ready" word, then the C library's mutex.
struct MutexObject {
    uint32_t ready;
    pthread_mutex_t mutex;
};

// Another process of the user writes nonsense over the mutex object, again and again. Whatever
// it writes, each wait returns within its limit and the process lives on: a mutex whose kind
// word is not ours is refused (Failed) rather than handed to the C library, whose assertions
// would end the process; a lock word naming a holder that does not exist is refused after the
// first wait runs out (every later wait would run out the same way); other nonsense in the
// lock words gives a timeout or the mutex. Each case
// runs in a child, so a crash fails the case instead of the test program.
TEST_F(NamedMutexTest, NonsenseWrittenOverTheObjectNeitherEndsNorHoldsTheProcess)
{
    struct Case {
        const char* what;
        std::function<void(MutexObject&, std::mt19937&)> scribble;
        int firstResult; // -1: any
    };
    const Case cases[] = {
        {"every byte 0xFF", [](MutexObject& m, std::mt19937&) { std::memset(&m.mutex, 0xFF, sizeof m.mutex); },
         static_cast<int>(WaitResult::Failed)},
        {"random bytes", [](MutexObject& m, std::mt19937& rng) {
             auto* b = reinterpret_cast<uint8_t*>(&m.mutex);
             for (std::size_t i = 0; i < sizeof m.mutex; ++i) b[i] = static_cast<uint8_t>(rng());
         }, -1},
        {"kind: priority inheritance", [](MutexObject& m, std::mt19937& rng) {
             m.mutex.__data.__kind |= 0x20;
             m.mutex.__data.__lock = static_cast<int>(rng());
         }, static_cast<int>(WaitResult::Failed)},
        {"kind: priority protection", [](MutexObject& m, std::mt19937& rng) {
             m.mutex.__data.__kind |= 0x40;
             m.mutex.__data.__lock = static_cast<int>(rng());
         }, static_cast<int>(WaitResult::Failed)},
        {"held by a thread that does not exist", [](MutexObject& m, std::mt19937&) {
             m.mutex.__data.__lock = 0x3FFFFFF0;
             m.mutex.__data.__owner = 0x3FFFFFF0;
             m.mutex.__data.__count = 1;
         }, static_cast<int>(WaitResult::Failed)},
        {"lock, owner and count at random", [](MutexObject& m, std::mt19937& rng) {
             m.mutex.__data.__lock = static_cast<int>(rng());
             m.mutex.__data.__owner = static_cast<int>(rng());
             m.mutex.__data.__count = static_cast<unsigned>(rng());
         }, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Child child([&]() -> int {
            auto own = NamedMutex::open(name);
            if (!own) return 2;
            const std::string path = qr7::objectNamespaceDir() + "/" + name + ".shm";
            const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
            if (fd < 0) return 3;
            void* at = mmap(nullptr, sizeof(MutexObject), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            if (at == MAP_FAILED) return 4;
            auto* object = static_cast<MutexObject*>(at);
            std::mt19937 rng(7);
            for (int round = 0; round < 100; ++round) {
                c.scribble(*object, rng);
                const WaitResult r = own->wait(20);
                if (round == 0 && c.firstResult >= 0 && static_cast<int>(r) != c.firstResult) return 10 + static_cast<int>(r);
                if (round > 0 && c.firstResult == static_cast<int>(WaitResult::Failed) && r != WaitResult::Failed)
                    return 20 + static_cast<int>(r); // a refusal lasts
                if (qr7::held(r)) own->release();
            }
            return 0;
        });
        ASSERT_TRUE(child.started());
        EXPECT_EQ(child.wait(30000), 0);
        NamedMutex::unlink(name);
    }
}

} // namespace
