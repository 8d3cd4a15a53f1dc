// The writer side of the shared touch block "mymemory" (two 16-byte finger records guarded by
// the named mutex "mymutex") and host of the touch pipe server: every record stored in the block
// also goes to the pipe's clients.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include <qr7platform/clock.h>
#include <qr7platform/named_mutex.h>

#include "output/TouchPipeServer.h"

namespace qr7 { class SharedMemory; }

class ShareMouseCommon {
public:
    // The names of the block, its mutex and the pipe; other names serve tests and tools.
    struct Names {
        std::string block = "mymemory";
        std::string mutex = "mymutex";
        std::string pipe = "TouchPipe";
    };

    // Neither constructor opens anything; see open() and openOnFirstUse(). The clock is the
    // pipe server's (TouchPipeServer).
    ShareMouseCommon();
    explicit ShareMouseCommon(Names names, qr7::Clock& clock = qr7::systemClock());
    virtual ~ShareMouseCommon();
    ShareMouseCommon(const ShareMouseCommon&) = delete;
    ShareMouseCommon& operator=(const ShareMouseCommon&) = delete;

    // Creates or opens the mutex, then the block; on any failure gives back what it got, in
    // reverse order, and returns false, leaving the object without a view.
    bool open();
    // The first record or closing marker written opens the block (once), so that it appears
    // when the first touch is published, or at the latest when the controller closes. The
    // controller core's publisher works this way.
    void openOnFirstUse() { openOnFirstUse_ = true; }

    // Stores finger record `index` (0 or 1) = {counter, status, x thousandths, y thousandths}
    // under the mutex (waiting at most 1000 ms, and writing even when the wait fails) and sends
    // the pipe message {count, status, x, y, finger}. Without a view nothing happens at all.
    void writeRecord(int index, const int32_t record[4], int32_t count, int32_t status, float x,
                     float y, int32_t finger);

    // Finger 1 := {999, 999, 999, 999} (finger 2 stays) and the closing message to every client.
    void writeClosingMarker();

    bool hasView() const { return view_ != nullptr; }
    qr7::WaitResult lastWaitResult() const { return lastWaitResult_; }
    TouchPipeServer& pipe() { return pipe_; }
    const Names& names() const { return names_; }

    static constexpr int kMutexWaitMs = 1000;

private:
    Names names_;
    std::unique_ptr<qr7::NamedMutex> mutex_;
    std::unique_ptr<qr7::SharedMemory> mapping_;
    uint8_t* view_ = nullptr;
    qr7::WaitResult lastWaitResult_ = qr7::WaitResult::Failed;
    bool blockCutReported_ = false;
    bool openOnFirstUse_ = false;
    TouchPipeServer pipe_;
};
