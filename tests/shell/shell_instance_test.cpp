// One controller per user and the show pipe beside its lock: a later start's request is
// answered with what the window did; what is not a request is dropped without an answer and
// never blocks the next one; a start finds no answer when nobody serves the pipe.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include <qr7platform/local_pipe.h>

#include "shell/ControllerInstance.h"
#include "wire/InstanceWire.h"

namespace {

using Answer = ControllerInstance::Answer;

// Runs `instance`'s side every few milliseconds until `done`, at most timeoutMs; counts the
// times `show` was called.
struct Serving {
    ControllerInstance& instance;
    bool window = true;
    int shown = 0;

    bool until(const std::function<bool()>& done, int timeoutMs)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!done()) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            instance.answerShowRequests([this] {
                ++shown;
                return window;
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    // Connects to the show pipe as a later start does, served meanwhile (on Windows a client
    // waits for the server to take the one before it).
    std::unique_ptr<qr7::PipeConnection> connect()
    {
        std::unique_ptr<qr7::PipeConnection> connection;
        std::atomic<bool> done{false};
        std::thread client([&] {
            connection = qr7::pipeConnect(qr7instance::kShowPipe);
            done = true;
        });
        until([&] { return done.load(); }, 15000);
        client.join();
        return connection;
    }
};

// A later start on a thread of its own, its answer when it has one.
class LaterStart {
public:
    explicit LaterStart(int timeoutMs = 10000)
        : thread_([this, timeoutMs] { answer_ = static_cast<int>(ControllerInstance::askToShow(timeoutMs)); })
    {
    }
    ~LaterStart() { thread_.join(); }
    bool answered() const { return answer_ >= 0; }
    Answer answer() const { return static_cast<Answer>(answer_.load()); }

private:
    std::atomic<int> answer_{-1};
    std::thread thread_;
};

TEST(ControllerInstanceTest, OneHolderUntilItEnds)
{
    auto first = ControllerInstance::acquire();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->serving());
    EXPECT_EQ(ControllerInstance::acquire(), nullptr);
    first.reset();
    EXPECT_NE(ControllerInstance::acquire(), nullptr);
}

TEST(ControllerInstanceTest, ALaterStartHearsWhatTheWindowDid)
{
    auto instance = ControllerInstance::acquire();
    ASSERT_NE(instance, nullptr);
    for (const bool window : {true, false}) {
        SCOPED_TRACE(window ? "a window" : "no window");
        Serving serving{*instance, window};
        LaterStart later;
        ASSERT_TRUE(serving.until([&] { return later.answered(); }, 10000));
        EXPECT_EQ(later.answer(), window ? Answer::Shown : Answer::NoWindow);
        EXPECT_EQ(serving.shown, 1);
    }
}

// Nobody serves the pipe: the later start gives up within its bound, with no answer.
TEST(ControllerInstanceTest, NoAnswerWithoutARunningController)
{
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ControllerInstance::askToShow(300), Answer::None);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

// A controller that is still starting serves the pipe a moment after the start asked: the
// start keeps trying within its bound.
TEST(ControllerInstanceTest, AStartThatComesEarlyIsAnsweredOnceThePipeIsServed)
{
    LaterStart later(15000);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    auto instance = ControllerInstance::acquire();
    ASSERT_NE(instance, nullptr);
    Serving serving{*instance};
    ASSERT_TRUE(serving.until([&] { return later.answered(); }, 15000));
    EXPECT_EQ(later.answer(), Answer::Shown);
}

// Connections that do not bring a request: other words, a line too long, nothing at all, a
// request cut short. None shows the window or gets an answer, and a real request after them
// is answered as ever.
TEST(ControllerInstanceTest, WhatIsNotARequestIsDropped)
{
    auto instance = ControllerInstance::acquire();
    ASSERT_NE(instance, nullptr);
    Serving serving{*instance};
    struct Case {
        const char* what;
        std::string sent;
        bool close;  // the peer closes after sending
    };
    const Case cases[] = {
        {"other words", "hello\n", false},
        {"a request with more on its line", "show me\n", false},
        {"a line too long", std::string(qr7instance::kMaxLine + 10, 's'), false},
        {"a request cut short", "sho", true},
        {"nothing, then gone", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto client = serving.connect();
        ASSERT_NE(client, nullptr);
        if (!c.sent.empty()) {
            ASSERT_TRUE(client->writeAll(c.sent.data(), c.sent.size()));
        }
        if (c.close) client.reset();
        // Served long enough for the request to be seen and dropped.
        bool gone = false;
        serving.until([&] {
            if (!client) return gone = true;
            gone = client->peerGone();
            return gone;
        }, 5000);
        EXPECT_TRUE(gone);
        if (client) {
            char answer[16];
            const ssize_t n = client->readSomeFor(answer, sizeof answer, 100);
            EXPECT_LE(n, 0);
        }
        EXPECT_EQ(serving.shown, 0);
    }
    // A peer that says nothing and stays is dropped after its time.
    auto silent = serving.connect();
    ASSERT_NE(silent, nullptr);
    EXPECT_TRUE(serving.until([&] { return silent->peerGone(); }, ControllerInstance::kRequestTimeoutMs + 5000));

    LaterStart later;
    ASSERT_TRUE(serving.until([&] { return later.answered(); }, 10000));
    EXPECT_EQ(later.answer(), Answer::Shown);
    EXPECT_EQ(serving.shown, 1);
}

} // namespace
