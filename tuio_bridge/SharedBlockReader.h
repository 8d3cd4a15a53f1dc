// Takes the six finger fields out of the shared touch block in one consistent copy.
#pragma once
#include <cstddef>
#include <cstdint>

#include "wire/TouchWire.h"

namespace qr7 {
class NamedMutex;
class SharedMemory;
}

namespace qr7tuio {

struct BlockSnapshot {
    int32_t status1 = 0;
    int32_t x1 = 0;
    int32_t y1 = 0;
    int32_t status2 = 0;
    int32_t x2 = 0;
    int32_t y2 = 0;
};

// The size of "mymemory"; the layout is output/TouchWire.h's.
constexpr std::size_t kBlockSize = qr7out::kTouchBlockSize;

// Decodes the six fields from the block's bytes.
BlockSnapshot decodeBlock(const unsigned char* block);

class SharedBlockReader {
public:
    // The writer holds the lock for one 16-byte record at a time, so a wait of this length
    // only runs out when something is badly wrong with the other side.
    static constexpr int kWaitMs = 1000;

    SharedBlockReader(qr7::SharedMemory& block, qr7::NamedMutex& mutex) : block_(block), mutex_(mutex) {}

    // Copies the fields while holding the mutex. False when the wait for it ran out: the poll
    // is skipped rather than risk a record torn by a write in progress. A mutex that cannot be
    // used at all (its object overwritten by another process) is read past, as the controller
    // then writes without it: the bridge goes on following the block and still ends at the
    // closing marker. Also false when the block was cut short under the copy (the caller's
    // check of the block then says so).
    bool read(BlockSnapshot* out);

private:
    qr7::SharedMemory& block_;
    qr7::NamedMutex& mutex_;
};

} // namespace qr7tuio
