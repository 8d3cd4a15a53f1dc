// The process-wide graph sample buffer and its lock. Edge differences are published here for the
// graph view: floats 0..255 carry the X profile, 256..511 the Y profile, each difference × 4000.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <qr7platform/named_mutex.h>

constexpr int kGraphBufferFloats = 512;
constexpr int kGraphYOffset = 256;
constexpr int kGraphWaitMs = 1000;

// Which half of the buffer a difference writes.
enum GraphAxis : int32_t { GraphAxisNone = 0, GraphAxisX = 1, GraphAxisY = 2 };

class GraphLock {
public:
    using Opener = std::function<std::unique_ptr<qr7::NamedMutex>(const std::string& name,
                                                                  std::string* error)>;

    // Opens the named mutex "GraphMutexx" through `opener` (the platform's by default). When it
    // cannot be made, says so in the message log and goes on without a mutex.
    explicit GraphLock(const Opener& opener = Opener());
    virtual ~GraphLock() = default;
    GraphLock(const GraphLock&) = delete;
    GraphLock& operator=(const GraphLock&) = delete;

    bool HasMutex() const { return mutex_ != nullptr; }
    // Waits at most 1000 ms. True when the mutex is held now; a time-out or a missing mutex
    // returns false and the caller goes on without it.
    bool Wait();
    // Releases the mutex; only call after Wait() returned true.
    void Release();

    int32_t axis = GraphAxisNone;

private:
    std::unique_ptr<qr7::NamedMutex> mutex_;
};

// Holds the graph lock for one scope if it can be had within the wait.
class GraphLockScope {
public:
    explicit GraphLockScope(GraphLock& lock) : lock_(lock), held_(lock.Wait()) {}
    ~GraphLockScope()
    {
        if (held_) lock_.Release();
    }
    GraphLockScope(const GraphLockScope&) = delete;
    GraphLockScope& operator=(const GraphLockScope&) = delete;
    bool held() const { return held_; }

private:
    GraphLock& lock_;
    bool held_;
};

// The buffer of 512 floats, zero-filled on the first call and kept until the process ends.
float* GetGraphBuffer();
// The lock, created on the first call and kept until the process ends.
GraphLock& GetGraphLock();
