/*
 * Creates the shared sample buffer and the lock around it on first use, and carries on without
 * mutual exclusion when the named mutex cannot be opened.
 */
#include "processing/GraphBuffer.h"

#include <qr7platform/log.h>

GraphLock::GraphLock(const Opener& opener)
{
    std::string error;
    mutex_ = opener ? opener("GraphMutexx", &error) : qr7::NamedMutex::open("GraphMutexx", &error);
    if (!mutex_) qr7::logError("GraphMutex cannot be created - LinearData");
}

bool GraphLock::Wait()
{
    // Returns at once instead of waiting, and GraphLockScope then skips Release.
    if (!mutex_) return false;
    return qr7::held(mutex_->wait(kGraphWaitMs));
}

void GraphLock::Release()
{
    if (mutex_) mutex_->release();
}

float* GetGraphBuffer()
{
    static float buffer[kGraphBufferFloats] = {};
    return buffer;
}

GraphLock& GetGraphLock()
{
    // Never destroyed: lines in other process-wide objects may still publish at exit.
    static GraphLock* lock = new GraphLock();
    return *lock;
}
