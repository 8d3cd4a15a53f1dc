#include "TuioServer.h"

#include <algorithm>

namespace TUIO {
namespace {

const char* const kCursorAddress = "/tuio/2Dcur";
const char* const kObjectAddress = "/tuio/2Dobj";

constexpr std::size_t kSpare = 8;

constexpr std::size_t pad4(std::size_t n) { return (n + 3) & ~static_cast<std::size_t>(3); }

// Bytes a message takes inside a bundle: size slot, address, type tags, arguments.
std::size_t messageBytes(const char* address, std::size_t tagCount, std::size_t argumentBytes)
{
    return 4 + pad4(std::char_traits<char>::length(address) + 1) + pad4(tagCount + 2) + argumentBytes;
}

// The longest "alive" list must fit one datagram with the bundle header.
static_assert(16 + 4 + 12 + 4 * ((TuioServer::kMaxCursors + 2 + 3) / 4) + 8 + 4 * TuioServer::kMaxCursors
                  <= TuioServer::kBufferSize,
              "alive list too long for one datagram");

} // namespace

TuioServer::TuioServer(PacketSink& sink) : sink_(sink), stream_(buffer_.data(), buffer_.size())
{
    sendEmptyBundles();
}

TuioServer::~TuioServer() { sendEmptyBundles(); }

void TuioServer::sendEmptyBundles()
{
    beginBundle();
    addAlive(kCursorAddress, false);
    addFseq(kCursorAddress, -1);
    sendBundle();
    beginBundle();
    addAlive(kObjectAddress, false);
    addFseq(kObjectAddress, -1);
    sendBundle();
}

void TuioServer::startFrame(const TuioTime& time)
{
    frameTime_ = time;
    // Polls run hundreds of thousands of times a second, so the number reaches the top of its
    // range within the hour; it wraps to 0 rather than overflow.
    frameId_ = frameId_ >= kMaxFrameId || frameId_ < 0 ? 0 : frameId_ + 1;
}

TuioCursor* TuioServer::addCursor(float x, float y)
{
    auto freeSlot = std::find(used_.begin(), used_.end(), false);
    if (freeSlot == used_.end()) return nullptr;
    const std::size_t index = static_cast<std::size_t>(freeSlot - used_.begin());
    used_[index] = true;
    pool_[index] = TuioCursor(frameTime_, nextSessionId_, x, y);
    // A finger that keeps leaving and landing adds thousands of cursors a second, so after
    // days of running the id reaches the top of its range; it wraps to 0 rather than overflow.
    nextSessionId_ = nextSessionId_ >= kMaxSessionId || nextSessionId_ < 0 ? 0 : nextSessionId_ + 1;
    live_[liveCount_++] = &pool_[index];
    changed_ = true;
    return &pool_[index];
}

void TuioServer::updateCursor(TuioCursor* cursor, float x, float y)
{
    if (cursor == nullptr || cursor->getTuioTime() == frameTime_) return;
    cursor->update(frameTime_, x, y);
    changed_ = true;
}

void TuioServer::removeCursor(TuioCursor* cursor)
{
    auto end = live_.begin() + static_cast<std::ptrdiff_t>(liveCount_);
    auto it = std::find(live_.begin(), end, cursor);
    if (it == end) return;
    std::copy(it + 1, end, it);
    --liveCount_;
    used_[static_cast<std::size_t>(cursor - pool_.data())] = false;
    changed_ = true;
}

void TuioServer::commitFrame()
{
    // The refreshes wait for another second rather than a later one: the millisecond tick wraps
    // after 49.7 days, and a refresh waiting for the old seconds value would stay away as long.
    if (changed_) {
        beginBundle();
        addAlive(kCursorAddress, true);
        for (std::size_t i = 0; i < liveCount_; ++i) {
            if (live_[i]->getTuioTime() == frameTime_) addSet(*live_[i]);
        }
        addFseq(kCursorAddress, frameId_);
        sendBundle();
    } else if (frameTime_.seconds != lastCursorRefresh_) {
        beginBundle();
        addAlive(kCursorAddress, true);
        addFseq(kCursorAddress, frameId_);
        sendBundle();
        lastCursorRefresh_ = frameTime_.seconds;
    }
    if (frameTime_.seconds != lastObjectRefresh_) {
        beginBundle();
        addAlive(kObjectAddress, false);
        addFseq(kObjectAddress, frameId_);
        sendBundle();
        lastObjectRefresh_ = frameTime_.seconds;
    }
    changed_ = false;
}

void TuioServer::beginBundle()
{
    stream_.Clear();
    stream_ << osc::BeginBundleImmediate;
}

void TuioServer::sendBundle()
{
    stream_ << osc::EndBundle;
    sink_.sendPacket(stream_.Data(), stream_.Size());
}

void TuioServer::reserve(std::size_t bytes)
{
    // The closing of the bundle adds nothing; a message that does not fit starts a new bundle.
    // A little spare keeps oscpack's own room checks, made while the type tags grow, from ever
    // throwing.
    if (stream_.Size() + bytes + kSpare > stream_.Capacity()) {
        sendBundle();
        beginBundle();
    }
}

void TuioServer::addAlive(const char* address, bool withCursors)
{
    const std::size_t ids = withCursors ? liveCount_ : 0;
    reserve(messageBytes(address, 1 + ids, pad4(sizeof "alive") + 4 * ids));
    stream_ << osc::BeginMessage(address) << "alive";
    for (std::size_t i = 0; i < ids; ++i) stream_ << static_cast<osc::int32>(live_[i]->getSessionID());
    stream_ << osc::EndMessage;
}

void TuioServer::addFseq(const char* address, int32_t frame)
{
    reserve(messageBytes(address, 2, pad4(sizeof "fseq") + 4));
    stream_ << osc::BeginMessage(address) << "fseq" << static_cast<osc::int32>(frame) << osc::EndMessage;
}

void TuioServer::addSet(const TuioCursor& c)
{
    reserve(messageBytes(kCursorAddress, 7, pad4(sizeof "set") + 24));
    stream_ << osc::BeginMessage(kCursorAddress) << "set" << static_cast<osc::int32>(c.getSessionID())
            << c.getX() << c.getY() << c.getXSpeed() << c.getYSpeed() << c.getMotionAccel()
            << osc::EndMessage;
}

} // namespace TUIO
