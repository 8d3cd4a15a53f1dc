#include "SharedBlockReader.h"

#include <cstring>

#include <qr7platform/named_mutex.h>

namespace qr7tuio {
namespace {

int32_t le32(const unsigned char* p)
{
    const uint32_t v = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                       (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
    return static_cast<int32_t>(v);
}

} // namespace

BlockSnapshot decodeBlock(const unsigned char* block)
{
    BlockSnapshot s;
    s.status1 = le32(block + kStatus1);
    s.x1 = le32(block + kX1);
    s.y1 = le32(block + kY1);
    s.status2 = le32(block + kStatus2);
    s.x2 = le32(block + kX2);
    s.y2 = le32(block + kY2);
    return s;
}

bool SharedBlockReader::read(BlockSnapshot* out)
{
    if (!qr7::held(mutex_.wait(kWaitMs))) return false;
    unsigned char copy[32];
    std::memcpy(copy, block_, sizeof copy);
    mutex_.release();
    *out = decodeBlock(copy);
    return true;
}

} // namespace qr7tuio
