#include "SharedBlockReader.h"

#include <qr7platform/named_mutex.h>
#include <qr7platform/shared_memory.h>

namespace qr7tuio {

BlockSnapshot decodeBlock(const unsigned char* block)
{
    const qr7out::FingerRecord finger1 = qr7out::readFingerRecord(block, 0);
    const qr7out::FingerRecord finger2 = qr7out::readFingerRecord(block, 1);
    BlockSnapshot s;
    s.status1 = finger1.status;
    s.x1 = finger1.x;
    s.y1 = finger1.y;
    s.status2 = finger2.status;
    s.x2 = finger2.x;
    s.y2 = finger2.y;
    s.counter1 = finger1.counter;
    s.counter2 = finger2.counter;
    return s;
}

bool QuietBlockNotice::update(const BlockSnapshot& s, uint32_t nowMs)
{
    if (!started_ || !(s == last_)) {
        started_ = true;
        told_ = false;
        last_ = s;
        since_ = nowMs;
        return false;
    }
    if (told_ || static_cast<uint32_t>(nowMs - since_) < kQuietMs) return false;
    told_ = true;
    return true;
}

bool SharedBlockReader::read(BlockSnapshot* out)
{
    const qr7::WaitResult r = mutex_.wait(kWaitMs);
    if (r == qr7::WaitResult::Timeout) return false;
    unsigned char copy[2 * qr7out::kFingerRecordSize];
    const bool copied = block_.readAt(0, copy, sizeof copy);
    // Not every result that gets here owns the mutex, so release depends on held(r). It comes
    // before the check of copied, so a failed copy cannot leave the mutex locked.
    if (qr7::held(r)) mutex_.release();
    if (!copied) return false;
    *out = decodeBlock(copy);
    return true;
}

} // namespace qr7tuio
