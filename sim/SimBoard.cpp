#include "qr7sim/SimBoard.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "wire/BoardOutputReport.h"

namespace qr7sim {

namespace {
constexpr uint64_t kFaultStream = 0x6661756C7473ull;
constexpr double kMaxLagMs = 1000.0;
constexpr double kNever = std::numeric_limits<double>::infinity();
} // namespace

// Limits the options first, because the frame period and signals_ are set up from the limited
// values. A line count out of range is pulled to the nearest bound rather than refused.
SimBoard::SimBoard(const SimOptions& options, const Scenario& scenario)
    : options_(options), scenario_(scenario), faults_(options.seed ^ kFaultStream)
{
    if (options_.linesX < kMinLines) options_.linesX = kMinLines;
    if (options_.linesX > kMaxLines) options_.linesX = kMaxLines;
    if (options_.linesY < kMinLines) options_.linesY = kMinLines;
    if (options_.linesY > kMaxLines) options_.linesY = kMaxLines;
    // Written as a negated comparison so that NaN is replaced as well.
    if (!(options_.frameRate >= 1.0)) options_.frameRate = 1.0;
    if (!(options_.gridLineRate >= 0.0)) options_.gridLineRate = 0.0;
    if (options_.scaleDivisor < 1) options_.scaleDivisor = 1;
    if (options_.scaleDivisor > 65535) options_.scaleDivisor = 65535;
    if (options_.faults.shortLength < 0) options_.faults.shortLength = 0;
    if (options_.faults.shortLength > 63) options_.faults.shortLength = 63;
    // An explicitly given mounting beats the scenario's own, and a default Mounting is used if
    // neither exists.
    mounting_ = options_.mountingGiven ? options_.mounting
                                       : (scenario_.hasMounting() ? scenario_.mounting() : Mounting{});
    framePeriodMs_ = 1000.0 / options_.frameRate;
    signals_.configure(options_);
    std::memset(queue_, 0, sizeof(queue_));
    std::memset(&held_, 0, sizeof(held_));
    powerUpLocked(0.0);
    // powerUpLocked has just raised the counter; the first power-up is set to 1, as 0 means "any
    // generation" in aliveLocked.
    generation_ = 1;
}

void SimBoard::start(uint32_t tickMs)
{
    std::lock_guard<std::mutex> lock(mutex_);
    startLocked(tickMs);
}

// Makes this tick the zero point of scenario time.
void SimBoard::startLocked(uint32_t tickMs)
{
    started_ = true;
    startTick_ = tickMs;
    lastTick_ = tickMs;
    nowMs_ = 0.0;
    nextFrameMs_ = 0.0;
}

// Puts the board into its fresh state: default settings apart from the configured pre-scales,
// sequence 0, nothing queued or held. Scenario time, counters and recorded truth carry on, so a
// re-plug doesn't restart the gesture.
void SimBoard::powerUpLocked(double timeMs)
{
    plugged_ = true;
    ++generation_;
    settings_ = BoardSettings{};
    settings_.edgePreScale = options_.edgePreScale;
    settings_.centrePreScale = options_.centrePreScale;
    answerPending_ = false;
    encoder_.setNextSequence(0);
    queueHead_ = 0;
    queueCount_ = 0;
    holding_ = false;
    gridCredit_ = 0.0;
    nextRow_ = 0;
    nextColumn_ = 0;
    rowTurn_ = true;
    nextFrameMs_ = timeMs;
}

// Reports not yet read are lost with the plug. The generation stays as it is until the next
// power-up; until then plugged_ alone makes handles fail.
void SimBoard::unplugLocked()
{
    plugged_ = false;
    queueHead_ = 0;
    queueCount_ = 0;
    holding_ = false;
    answerPending_ = false;
}

bool SimBoard::aliveLocked(uint32_t generation) const
{
    return plugged_ && (generation == 0 || generation == generation_);
}

// The window includes its start and excludes its end; a negative start turns it off.
bool SimBoard::silentAtLocked(double timeMs) const
{
    const SimFaults& f = options_.faults;
    return f.silentFromMs >= 0.0 && timeMs >= f.silentFromMs && timeMs < f.silentToMs;
}

uint32_t SimBoard::tickOfLocked(double timeMs) const
{
    // Going through a 64-bit integer lets the sum wrap modulo 2^32, just as the tick counter does.
    return startTick_ + static_cast<uint32_t>(static_cast<int64_t>(std::floor(timeMs)));
}

void SimBoard::advanceTo(uint32_t tickMs)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!started_) startLocked(tickMs);
    // The unsigned difference read as signed survives a counter wrap: from 0xFFFFFFF0 to 0x10 is
    // 32 ms. A tick older than the last one gives a negative value and moves nothing.
    const int32_t elapsed = static_cast<int32_t>(tickMs - lastTick_);
    if (elapsed > 0) {
        nowMs_ += elapsed;
        lastTick_ = tickMs;
    }
    const SimFaults& f = options_.faults;
    // Frames and scheduled plug events in time order; bounded so a huge jump cannot spin.
    for (int guard = 0; guard < 1000000; ++guard) {
        double event = kNever;
        if (f.unplugAtMs >= 0.0 && !unplugApplied_) event = f.unplugAtMs;
        else if (f.replugAtMs >= 0.0 && unplugApplied_ && !replugApplied_) event = f.replugAtMs;
        const double frame = plugged_ ? nextFrameMs_ : kNever;
        // At equal times the plug event goes first, so a board unplugged at the moment a frame is
        // due doesn't send it. If neither is scheduled, both are infinite and the loop ends just
        // below.
        if (event <= frame) {
            if (event > nowMs_) break;
            if (!unplugApplied_) {
                unplugApplied_ = true;
                unplugLocked();
            } else {
                replugApplied_ = true;
                // setPlugged may have plugged the board in already; a second power-up would
                // needlessly invalidate the handles opened since.
                if (!plugged_) powerUpLocked(event);
            }
            continue;
        }
        if (frame > nowMs_) break;
        if (nowMs_ - frame > kMaxLagMs) {
            // Nobody was there to take them: a board does not keep a backlog.
            nextFrameMs_ = nowMs_;
            continue;
        }
        produceFrameSetLocked(frame);
        // Counted from the frame's due time, not from now, so irregular calls don't make the rate
        // drift.
        nextFrameMs_ = frame + framePeriodMs_;
    }
}

// Produces everything sent in one frame period. All samples are taken at the due time, even if the
// caller arrives later, so results don't depend on how often it polls.
void SimBoard::produceFrameSetLocked(double timeMs)
{
    frameTimeMs_ = timeMs;
    FoilFinger foil[2];
    for (int i = 0; i < 2; ++i) {
        const FingerState s = scenario_.finger(i, timeMs);
        FingerTruth& t = truthNow_[i];
        t = FingerTruth{};
        if (s.down) {
            t.valid = true;
            t.screenX = s.x;
            t.screenY = s.y;
            t.strength = s.strength;
            mounting_.screenToFoil(s.x, s.y, t.foilX, t.foilY);
            foil[i].down = true;
            foil[i].x = t.foilX;
            foil[i].y = t.foilY;
            foil[i].strength = s.strength;
        }
    }
    // Silence sends nothing and so records no truth. A pending answer stays pending, and no grid
    // credit builds up meanwhile.
    if (silentAtLocked(timeMs)) return;
    signals_.setTimeMs(timeMs);
    signals_.setFingers(foil[0], foil[1]);

    float values[kMaxLines];
    const int nx = signals_.linesX();
    const int ny = signals_.linesY();
    FrameHeader h;
    for (int i = 0; i < nx; ++i) values[i] = signals_.edgeX(i);
    h.type = 1;
    h.selector = static_cast<uint8_t>(settings_.edgePreScale);
    sendFrameLocked(h, values, nx);
    for (int i = 0; i < ny; ++i) values[i] = signals_.edgeY(i);
    h.type = 2;
    sendFrameLocked(h, values, ny);

    if (answerPending_) {
        answerPending_ = false;
        sendAnswerLocked();
    }

    // Carries the fraction over to later frames: 90 lines at 60 frames per second adds 1.5 each
    // time, giving 1, 2, 1, 2 lines.
    gridCredit_ += options_.gridLineRate / options_.frameRate;
    int lines = static_cast<int>(gridCredit_);
    gridCredit_ -= lines;
    // The credit is already reduced by the full number, so lines above the cap are dropped instead
    // of being made up later.
    if (lines > kMaxGridLinesPerFrame) lines = kMaxGridLinesPerFrame;
    for (int k = 0; k < lines; ++k) {
        FrameHeader g;
        g.selector = static_cast<uint8_t>(settings_.centrePreScale);
        if (rowTurn_) {
            // A row runs along X: one sample per column.
            for (int c = 0; c < nx; ++c) values[c] = signals_.grid(nextRow_, c);
            g.type = 3;
            g.param[0] = static_cast<uint8_t>(nextRow_);
            sendFrameLocked(g, values, nx);
            nextRow_ = (nextRow_ + 1) % ny;
        } else {
            for (int r = 0; r < ny; ++r) values[r] = signals_.grid(r, nextColumn_);
            g.type = 4;
            g.param[0] = static_cast<uint8_t>(nextColumn_);
            sendFrameLocked(g, values, ny);
            nextColumn_ = (nextColumn_ + 1) % nx;
        }
        // Rows and columns take turns, each with its own index that wraps, so over time the whole
        // grid is covered both ways.
        rowTurn_ = !rowTurn_;
    }
}

// Samples the signals as they are in the current frame, not as they were when the command arrived.
// Commands 5 and 6 give 10 values, 7 and 8 give 6, and 9 gives 26, which fills v exactly.
void SimBoard::sendAnswerLocked()
{
    const int cmd = answer_.command;
    const int p1 = answer_.p1;
    const int p2 = answer_.p2;
    const int p3 = answer_.p3;
    float v[26];
    int n = 0;
    const int pair[2] = {p2, p3};
    switch (cmd) {
    case 5: // five samples of rows A and B around the centre column
        for (int row : pair)
            for (int k = 0; k < 5; ++k) v[n++] = signals_.grid(row, p1 - 2 + k);
        break;
    case 6: // five samples of columns A and B around the centre row
        for (int column : pair)
            for (int k = 0; k < 5; ++k) v[n++] = signals_.grid(p1 - 2 + k, column);
        break;
    case 7: // three samples of one row around columns A and B
        for (int column : pair)
            for (int k = 0; k < 3; ++k) v[n++] = signals_.grid(p1, column - 1 + k);
        break;
    case 8: // three samples of one column around rows A and B
        for (int row : pair)
            for (int k = 0; k < 3; ++k) v[n++] = signals_.grid(row - 1 + k, p1);
        break;
    case 9: // 13 X edge samples from X start, then 13 Y edge samples from Y start
        for (int k = 0; k < 13; ++k) v[n++] = signals_.edgeX(p1 + k);
        for (int k = 0; k < 13; ++k) v[n++] = signals_.edgeY(p2 + k);
        break;
    default:
        return;
    }
    FrameHeader h;
    h.type = static_cast<uint8_t>(cmd);
    h.selector = static_cast<uint8_t>(cmd == 9 ? settings_.edgePreScale : settings_.centrePreScale);
    h.param[0] = static_cast<uint8_t>(p1);
    h.param[1] = static_cast<uint8_t>(p2);
    h.param[2] = static_cast<uint8_t>(p3);
    sendFrameLocked(h, v, n);
    ++counters_.answersSent;
}

void SimBoard::sendFrameLocked(const FrameHeader& header, const float* values, int n)
{
    // Read before encoding, since encode() advances the number with every fragment; truth records
    // need the first one.
    const uint8_t first = encoder_.nextSequence();
    encoder_.encode(header, values, n, options_.scaleDivisor, sink_);
    ++counters_.framesSent;
    recordTruthLocked(header.type, first);
}

// Applies drop, repeat and reorder in that order. At most one fragment is held back at a time: if
// 7 is held, the queue receives 8 and then 7. A dropped fragment doesn't release the held one,
// which waits for the next that gets through.
void SimBoard::deliverFragment(const uint8_t (&bytes)[kFragmentBytes])
{
    const SimFaults& f = options_.faults;
    ++counters_.fragmentsMade;
    if (faults_.chance(f.dropProbability)) {
        ++counters_.fragmentsDropped;
        return;
    }
    int copies = 1;
    if (faults_.chance(f.repeatProbability)) {
        copies = 2;
        ++counters_.fragmentsRepeated;
    }
    // Each copy goes through reordering by itself, so the first copy can be held and then released
    // by the second.
    for (int c = 0; c < copies; ++c) {
        if (holding_) {
            // The held-back fragment goes out right after this one.
            holding_ = false;
            pushQueueLocked(bytes);
            pushQueueLocked(held_.bytes);
        } else if (faults_.chance(f.reorderProbability)) {
            std::memcpy(held_.bytes, bytes, kFragmentBytes);
            holding_ = true;
            ++counters_.fragmentsReordered;
        } else {
            pushQueueLocked(bytes);
        }
    }
}

void SimBoard::pushQueueLocked(const uint8_t (&bytes)[kFragmentBytes])
{
    // A full queue gives up its oldest report to keep the newest.
    if (queueCount_ == kQueueCapacity) {
        queueHead_ = (queueHead_ + 1) % kQueueCapacity;
        --queueCount_;
        ++counters_.queueOverflows;
    }
    QueuedReport& r = queue_[(queueHead_ + queueCount_) % kQueueCapacity];
    std::memcpy(r.bytes, bytes, kFragmentBytes);
    r.length = static_cast<uint8_t>(kFragmentBytes);
    // Drawn per queue entry, so of two copies one can be short and the other whole.
    if (faults_.chance(options_.faults.shortProbability)) {
        r.length = static_cast<uint8_t>(options_.faults.shortLength);
        ++counters_.reportsShortened;
    }
    ++queueCount_;
}

// Notes where the fingers really were for a frame just encoded, keyed by its first sequence number
// so that it can be matched with the received data.
void SimBoard::recordTruthLocked(uint8_t type, uint8_t firstSequence)
{
    SimTruth t;
    t.type = type;
    t.tickMs = tickOfLocked(frameTimeMs_);
    t.timeMs = frameTimeMs_;
    t.frameIndex = frameIndex_++;
    t.firstSequence = firstSequence;
    t.finger[0] = truthNow_[0];
    t.finger[1] = truthNow_[1];
    if (truthCallback_) {
        // Runs with mutex_ held, so the callback must not call the board's public methods. With a
        // callback set, nothing goes into the ring for popTruth.
        truthCallback_(t);
        return;
    }
    if (truthCount_ == kTruthCapacity) {
        truthHead_ = (truthHead_ + 1) % kTruthCapacity;
        --truthCount_;
    }
    truth_[(truthHead_ + truthCount_) % kTruthCapacity] = t;
    ++truthCount_;
}

// The caller's buffer must hold a full fragment; *length tells how much of it was filled, which is
// less for a shortened report.
bool SimBoard::pollReport(uint8_t* out, std::size_t* length, uint32_t generation)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!aliveLocked(generation) || queueCount_ == 0 || out == nullptr) return false;
    const QueuedReport& r = queue_[queueHead_];
    std::memcpy(out, r.bytes, r.length);
    if (length != nullptr) *length = r.length;
    queueHead_ = (queueHead_ + 1) % kQueueCapacity;
    --queueCount_;
    return true;
}

bool SimBoard::receiveOutputReport(const uint8_t* report, std::size_t length, uint32_t generation)
{
    std::lock_guard<std::mutex> lock(mutex_);
    qr7wire::BoardOutputValues values;
    if (!aliveLocked(generation) || !qr7wire::decodeBoardOutputReport(report, length, &values)) return false;
    ++counters_.outputReports;
    const int previous = settings_.sequence;
    settings_.edgePreScale = values.edgePreScale;
    settings_.centrePreScale = values.centrePreScale;
    settings_.command = values.command;
    settings_.p1 = values.p1;
    settings_.p2 = values.p2;
    settings_.p3 = values.p3;
    settings_.sequence = values.sequence;
    if (settings_.sequence != previous) {
        // A new command; the latest one wins if several arrive within one frame period.
        answerPending_ = settings_.command >= 5 && settings_.command <= 9;
        answer_ = settings_;
    }
    return true;
}

void SimBoard::setPlugged(bool plugged)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Setting the present state again must do nothing, or open handles would be cut off by a new
    // generation.
    if (plugged == plugged_) return;
    if (plugged) powerUpLocked(nowMs_);
    else unplugLocked();
}

bool SimBoard::plugged() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return plugged_;
}

uint32_t SimBoard::generation() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return generation_;
}

bool SimBoard::popTruth(SimTruth& out)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (truthCount_ == 0) return false;
    out = truth_[truthHead_];
    truthHead_ = (truthHead_ + 1) % kTruthCapacity;
    --truthCount_;
    return true;
}

void SimBoard::setTruthCallback(std::function<void(const SimTruth&)> callback)
{
    std::lock_guard<std::mutex> lock(mutex_);
    truthCallback_ = std::move(callback);
}

bool SimBoard::started() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return started_;
}

// Measured from the last advanceTo, so callers bring the board up to date first. Returns 0 if a
// report is waiting or something is due, and infinity when unplugged with no re-plug scheduled;
// callers have to bound it before sleeping.
double SimBoard::msUntilNextEvent() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (queueCount_ > 0) return 0.0;
    const SimFaults& f = options_.faults;
    double event = kNever;
    if (f.unplugAtMs >= 0.0 && !unplugApplied_) event = f.unplugAtMs;
    else if (f.replugAtMs >= 0.0 && unplugApplied_ && !replugApplied_) event = f.replugAtMs;
    const double frame = plugged_ ? nextFrameMs_ : kNever;
    const double next = event < frame ? event : frame;
    return next > nowMs_ ? next - nowMs_ : 0.0;
}

std::size_t SimBoard::pendingReports() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return queueCount_;
}

BoardSettings SimBoard::settings() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return settings_;
}

SimCounters SimBoard::counters() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return counters_;
}

// Scenario time as of the last advanceTo, not the time of this call.
double SimBoard::timeMs() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return nowMs_;
}

} // namespace qr7sim
