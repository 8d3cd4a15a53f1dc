// Named mutexes: a process-shared robust pthread mutex inside a shared memory object of the
// mutex's name. Robustness gives the Windows "abandoned" outcome when a holder dies; the
// recursive type gives the Windows rule that the holding thread may wait on it again.
#include "posix_object.h"

#include <qr7platform/log.h>
#include <qr7platform/named_mutex.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <linux/futex.h>
#include <pthread.h>
#include <signal.h>
#include <mutex>
#include <string>
#include <vector>

namespace qr7 {
namespace {

constexpr uint32_t kReady = 0x51523758u; // written last by the initialiser

struct MutexBlock {
    uint32_t ready;
    pthread_mutex_t mutex;
};

bool initialiseMutex(pthread_mutex_t* mutex)
{
    pthread_mutexattr_t attr;
    if (pthread_mutexattr_init(&attr) != 0) return false;
    const bool ok = pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED) == 0 &&
                    pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST) == 0 &&
                    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE) == 0 &&
                    pthread_mutex_init(mutex, &attr) == 0;
    pthread_mutexattr_destroy(&attr);
    return ok;
}

// Runs on a zero-filled block that no other process can map yet.
void initialiseBlock(void* data, std::size_t)
{
    auto* block = static_cast<MutexBlock*>(data);
    if (initialiseMutex(&block->mutex)) block->ready = kReady;
}

// The kind word a mutex of ours carries. Another process of the user may write anything into
// the object; the C library takes the kind word as the recipe for every later step, and a
// foreign kind (priority inheritance or protection, say) with a nonsense lock word ends the
// process in one of its assertions. So a mutex whose kind is not ours is never handed to it.
int ourKind()
{
    static const int kind = [] {
        pthread_mutex_t probe;
        if (!initialiseMutex(&probe)) return -1;
        const int k = probe.__data.__kind;
        pthread_mutex_destroy(&probe);
        return k;
    }();
    return kind;
}

bool looksLikeOurs(const MutexBlock* block)
{
    const int kind = __atomic_load_n(&block->mutex.__data.__kind, __ATOMIC_RELAXED);
    return __atomic_load_n(&block->ready, __ATOMIC_RELAXED) == kReady && kind == ourKind();
}

// Mappings of mutexes still held when their object was destroyed stay mapped until the process
// ends. They are kept where the process can still reach them, so leak checkers do not count
// them.
void keepForLife(std::unique_ptr<SharedMemory> memory)
{
    static std::mutex lock;
    static auto* kept = new std::vector<std::unique_ptr<SharedMemory>>();
    std::lock_guard<std::mutex> guard(lock);
    kept->push_back(std::move(memory));
}

class PosixNamedMutex final : public NamedMutex {
public:
    PosixNamedMutex(std::unique_ptr<SharedMemory> memory, std::string name)
        : memory_(std::move(memory)), block_(static_cast<MutexBlock*>(memory_->data())), name_(std::move(name))
    {
    }

    // A mutex held by this process keeps its mapping: the kernel can only mark the mutex
    // abandoned at the holder's death if the mutex is still mapped then. Unmapping it would
    // leave it locked for every other process for good.
    ~PosixNamedMutex() override
    {
        if (holds_.load() > 0) keepForLife(std::move(memory_));
    }

    WaitResult wait(int timeoutMs) override
    {
        // A mutex object cut short by another process of the user cannot be touched safely.
        std::string error;
        if (!memory_->intact(&error)) {
            if (!reported_.exchange(true)) logError(error);
            return WaitResult::Failed;
        }
        if (refused_.load() || !looksLikeOurs(block_)) {
            refuse();
            return WaitResult::Failed;
        }
        WaitResult r = lock(timeoutMs);
        // A wait that ran out on a holder that does not exist: no process ever took the mutex
        // that way (the kernel marks a holder's death before its thread id is free again), so
        // another process wrote the lock word, and every later wait would run out the same way.
        if (r == WaitResult::Timeout && holderIsGone()) {
            refuse();
            r = WaitResult::Failed;
        }
        if (held(r)) holds_.fetch_add(1);
        return r;
    }

    // Releasing a mutex this thread does not hold fails harmlessly (the robust mutex checks
    // the owner), as a Windows release without ownership does.
    void release() override
    {
        if (!memory_->intact() || !looksLikeOurs(block_)) return;
        if (pthread_mutex_unlock(&block_->mutex) == 0) holds_.fetch_sub(1);
    }

private:
    void refuse()
    {
        refused_.store(true);
        if (!reported_.exchange(true))
            logError("named mutex '" + name_ + "' was overwritten by another process; refusing to use it");
    }

    bool holderIsGone() const
    {
        const unsigned word = static_cast<unsigned>(__atomic_load_n(&block_->mutex.__data.__lock, __ATOMIC_RELAXED));
        const pid_t holder = static_cast<pid_t>(word & FUTEX_TID_MASK);
        if (holder <= 0 || (word & FUTEX_OWNER_DIED) != 0) return false;
        return kill(holder, 0) != 0 && errno == ESRCH;
    }

    WaitResult lock(int timeoutMs)
    {
        int rc;
        if (timeoutMs < 0) {
            rc = pthread_mutex_lock(&block_->mutex);
        } else {
            // A monotonic deadline: setting the wall clock must not stretch or cut the wait.
            timespec deadline{};
            clock_gettime(CLOCK_MONOTONIC, &deadline);
            deadline.tv_sec += timeoutMs / 1000;
            deadline.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
            if (deadline.tv_nsec >= 1000000000L) {
                deadline.tv_sec += 1;
                deadline.tv_nsec -= 1000000000L;
            }
            rc = pthread_mutex_clocklock(&block_->mutex, CLOCK_MONOTONIC, &deadline);
        }
        switch (rc) {
        case 0:
            return WaitResult::Acquired;
        case EOWNERDEAD:
            // The holder died; the data it guarded may be half-written, which the caller learns
            // from the result. The mutex itself is usable again.
            pthread_mutex_consistent(&block_->mutex);
            return WaitResult::Abandoned;
        case ETIMEDOUT:
            return WaitResult::Timeout;
        default:
            return WaitResult::Failed;
        }
    }

    std::unique_ptr<SharedMemory> memory_;
    MutexBlock* block_;
    std::string name_;
    std::atomic<int> holds_{0};
    std::atomic<bool> reported_{false};
    std::atomic<bool> refused_{false};
};

} // namespace

std::unique_ptr<NamedMutex> NamedMutex::open(const std::string& name, std::string* error)
{
    auto memory = posix::openSharedMemory(name, sizeof(MutexBlock), error, initialiseBlock);
    if (!memory) return nullptr;
    if (!looksLikeOurs(static_cast<const MutexBlock*>(memory->data()))) {
        posix::fail(error, "named mutex '" + name + "' is not usable");
        return nullptr;
    }
    return std::make_unique<PosixNamedMutex>(std::move(memory), name);
}

bool NamedMutex::unlink(const std::string& name)
{
    return SharedMemory::unlink(name);
}

} // namespace qr7
