// A small TUIO 1.1 server for the 2D cursor profile: session ids, frames, and the "alive",
// "set" and "fseq" bundles, OSC-encoded with oscpack into a 1500-byte buffer.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include <oscpack/osc/OscOutboundPacketStream.h>

#include "TuioCursor.h"
#include "TuioTime.h"
#include "UdpSender.h"

namespace TUIO {

class TuioServer {
public:
    static constexpr std::size_t kBufferSize = 1500;
    static constexpr std::size_t kMaxCursors = 32;

    // Sends the two empty start bundles; the first cursor gets session id 0, the frame
    // counter stands at -1.
    explicit TuioServer(PacketSink& sink);
    // Sends the two empty bundles again.
    virtual ~TuioServer();
    TuioServer(const TuioServer&) = delete;
    TuioServer& operator=(const TuioServer&) = delete;

    // Sets the frame time and advances the frame number, which runs 0 .. kMaxFrameId and then
    // starts again at 0 (a receiver never sees a negative "fseq" after the start bundles).
    void startFrame(const TuioTime& time);
    static constexpr int32_t kMaxFrameId = 0x7FFFFFFF;
    // For tests: the number the last frame had, so the next frame gets the one after it.
    void setLastFrameIdForTest(int32_t id) { frameId_ = id; }
    static constexpr int32_t kMaxSessionId = 0x7FFFFFFF;
    // For tests: the session id the next cursor gets.
    void setNextSessionIdForTest(int32_t id) { nextSessionId_ = id; }
    // A new cursor at (x, y) stamped with the frame time, with the next session id (0 ..
    // kMaxSessionId, then 0 again); nullptr when kMaxCursors are live.
    TuioCursor* addCursor(float x, float y);
    // Moves a live cursor; nothing happens when it was already stamped with the frame time.
    void updateCursor(TuioCursor* cursor, float x, float y);
    // Takes the cursor out of the live list; the handle is invalid afterwards.
    void removeCursor(TuioCursor* cursor);
    // Sends what this frame changed, else the once-a-second refreshes.
    void commitFrame();

    int32_t frameId() const { return frameId_; }
    const TuioTime& frameTime() const { return frameTime_; }
    std::size_t cursorCount() const { return liveCount_; }

private:
    void sendEmptyBundles();
    void beginBundle();
    void sendBundle();
    // Sends the open bundle early when the next message of `bytes` bytes would not fit.
    void reserve(std::size_t bytes);
    void addAlive(const char* address, bool withCursors);
    void addFseq(const char* address, int32_t frame);
    void addSet(const TuioCursor& c);

    PacketSink& sink_;
    std::array<char, kBufferSize> buffer_{};
    std::array<TuioCursor, kMaxCursors> pool_{};
    std::array<bool, kMaxCursors> used_{};
    std::array<TuioCursor*, kMaxCursors> live_{}; // in the order added
    std::size_t liveCount_ = 0;
    int32_t nextSessionId_ = 0;
    int32_t frameId_ = -1;
    TuioTime frameTime_;
    bool changed_ = false;
    int64_t lastCursorRefresh_ = -1; // seconds
    int64_t lastObjectRefresh_ = -1; // seconds
    osc::OutboundPacketStream stream_;
};

} // namespace TUIO
