#include "output/ShareMouseCommon.h"

#include <qr7platform/log.h>
#include <qr7platform/shared_memory.h>

#include "wire/TouchWire.h"

ShareMouseCommon::ShareMouseCommon() : ShareMouseCommon(Names{}) {}

ShareMouseCommon::ShareMouseCommon(Names names, qr7::Clock& clock)
    : names_(std::move(names)), pipe_(names_.pipe, clock)
{
}

ShareMouseCommon::~ShareMouseCommon() = default;

bool ShareMouseCommon::open()
{
    view_ = nullptr;
    mapping_.reset();
    mutex_ = qr7::NamedMutex::open(names_.mutex);
    if (mutex_) {
        mapping_ = qr7::SharedMemory::open(names_.block, qr7out::kTouchBlockSize);
        if (mapping_ && mapping_->data() != nullptr && mapping_->size() >= qr7out::kTouchBlockSize) {
            view_ = static_cast<uint8_t*>(mapping_->data());
            return true;
        }
    }
    view_ = nullptr;
    mapping_.reset();
    mutex_.reset();
    return false;
}

void ShareMouseCommon::writeRecord(int index, const int32_t record[4], int32_t count,
                                   int32_t status, float x, float y, int32_t finger)
{
    if (openOnFirstUse_) {
        openOnFirstUse_ = false;
        open();
    }
    if (view_ == nullptr) return;
    if (index < 0 || index > 1) return;

    bool locked = false;
    if (mutex_) {
        lastWaitResult_ = mutex_->wait(kMutexWaitMs);
        locked = qr7::held(lastWaitResult_);
    }

    // Another process of the user may have cut the block short: then it is left alone (said
    // once), as touching it would end the controller; the pipe still gets the message.
    std::string error;
    if (mapping_->intact(&error)) {
        // A reader may be mapping the same bytes; write through a local copy in one go. The
        // copy itself cannot end the controller if the block is cut in the meantime.
        uint8_t bytes[qr7out::kFingerRecordSize];
        qr7out::encodeFingerRecord(qr7out::FingerRecord{record[0], record[1], record[2], record[3]},
                                   bytes);
        (void)mapping_->writeAt(qr7out::fingerRecordOffset(index), bytes, sizeof bytes);
        blockCutReported_ = false;
    } else if (!blockCutReported_) {
        qr7::logError(error);
        blockCutReported_ = true;
    }

    pipe_.broadcast(count, status, x, y, finger);

    // Without the lock there is nothing to give back.
    if (locked) mutex_->release();
}

void ShareMouseCommon::writeClosingMarker()
{
    const qr7out::FingerRecord& r = qr7out::kClosingRecord;
    const int32_t marker[4] = {r.counter, r.status, r.x, r.y};
    const qr7out::PipeMessage& m = qr7out::kClosingMessage;
    writeRecord(0, marker, m.count, m.status, m.x, m.y, m.finger);
}
