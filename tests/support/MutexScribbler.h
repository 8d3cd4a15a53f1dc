// Another process of the user writing nonsense over a named mutex's object: the lock words at
// random (a holder that does not exist, a count at random), or a kind word that is not the
// mutex's own. Maps the object's file in the namespace in force.
#pragma once
#include <qr7platform/object_namespace.h>

#include <cstdint>
#include <fcntl.h>
#include <pthread.h>
#include <random>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace qr7test {

class MutexScribbler {
public:
    explicit MutexScribbler(const std::string& name, uint32_t seed = 7) : rng_(seed)
    {
        const std::string path = qr7::objectNamespaceDir() + "/" + name + ".shm";
        const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) return;
        void* at = mmap(nullptr, sizeof(Object), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        ::close(fd);
        if (at != MAP_FAILED) object_ = static_cast<Object*>(at);
    }
    ~MutexScribbler()
    {
        if (object_ != nullptr) munmap(object_, sizeof(Object));
    }
    MutexScribbler(const MutexScribbler&) = delete;
    MutexScribbler& operator=(const MutexScribbler&) = delete;

    bool ok() const { return object_ != nullptr; }
    // Lock word, owner and count at random; the kind word stays.
    void lockWords()
    {
        object_->mutex.__data.__lock = static_cast<int>(rng_());
        object_->mutex.__data.__owner = static_cast<int>(rng_());
        object_->mutex.__data.__count = static_cast<unsigned>(rng_());
    }
    // A kind word with priority inheritance on, and a lock word at random.
    void foreignKind()
    {
        object_->mutex.__data.__kind |= 0x20;
        object_->mutex.__data.__lock = static_cast<int>(rng_());
    }

private:
    // The object as it lies in memory: a "ready" word, then the C library's mutex.
    struct Object {
        uint32_t ready;
        pthread_mutex_t mutex;
    };
    Object* object_ = nullptr;
    std::mt19937 rng_;
};

} // namespace qr7test
