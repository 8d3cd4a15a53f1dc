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
    // The writer's frame counters of the two records: they move with every write, so they tell
    // whether the controller writes the block at all (QuietBlockNotice).
    int32_t counter1 = 0;
    int32_t counter2 = 0;

    bool operator==(const BlockSnapshot& o) const
    {
        return status1 == o.status1 && x1 == o.x1 && y1 == o.y1 && status2 == o.status2 && x2 == o.x2 &&
               y2 == o.y2 && counter1 == o.counter1 && counter2 == o.counter2;
    }
};

// The size of "mymemory"; the layout is output/TouchWire.h's.
constexpr std::size_t kBlockSize = qr7out::kTouchBlockSize;

// Decodes the six fields and the two counters from the block's bytes.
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

// The controller writes the block only while its mode leaves touch mode; in touch mode (the
// default) the bridge sees a block that never changes and sends empty bundles. One line says
// so when the block has stood still for kQuietMs, once per still stretch.
class QuietBlockNotice {
public:
    static constexpr uint32_t kQuietMs = 10000;
    static constexpr const char* kText =
        "QR7Tuio: the touch block has not changed for 10 s: the controller writes it only when its mode "
        "leaves touch mode (Win7Touch=0 in QR7-64W.INI), in touch mode the bridge sends no cursor";

    // Called with every snapshot and the time it was taken; true when the line is due now.
    bool update(const BlockSnapshot& s, uint32_t nowMs);

private:
    bool started_ = false;
    bool told_ = false;
    BlockSnapshot last_;
    uint32_t since_ = 0;
};

} // namespace qr7tuio
