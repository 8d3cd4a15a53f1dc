// The simulated controller board: a foil with fingers from a scenario, scanned at the frame
// rate. Every frame period it sends the X and Y edge profiles (types 1, 2), the answer to a new
// scan command (types 5..9, once per command), and grid rows and columns (types 3, 4)
// round-robin; every frame cut into 64-byte fragments. It takes the host's output reports
// (pre-scale settings and scan command) and records the true finger positions of every frame.
//
// Thread-safe: every operation holds the board's mutex, so the link's worker thread and a test
// may use it at the same time. Nothing allocates per frame.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>

#include "qr7sim/FrameEncoder.h"
#include "qr7sim/Scenario.h"
#include "qr7sim/SimOptions.h"
#include "qr7sim/SimRandom.h"
#include "qr7sim/SimSignals.h"

namespace qr7sim {

struct FingerTruth {
    bool valid = false;  // finger on the foil
    float screenX = 0.0f; // 0..1
    float screenY = 0.0f;
    float foilX = 0.0f;   // 0..1 along the foil's lines (may leave 0..1 with an odd mounting)
    float foilY = 0.0f;
    float strength = 0.0f;
};

// The true state behind one frame the board sent.
struct SimTruth {
    uint8_t type = 0;
    uint32_t tickMs = 0;       // clock tick the frame became due at
    double timeMs = 0.0;       // scenario time of the frame
    uint32_t frameIndex = 0;   // counts every frame produced since start
    uint8_t firstSequence = 0; // fragment sequence number of the frame's first fragment
    FingerTruth finger[2];
};

// What the last output report said.
struct BoardSettings {
    int edgePreScale = 0;
    int centrePreScale = 0;
    int command = 0;
    int p1 = 0, p2 = 0, p3 = 0;
    int sequence = -1; // -1: none received since power-up
};

struct SimCounters {
    uint64_t framesSent = 0;
    uint64_t fragmentsMade = 0;
    uint64_t fragmentsDropped = 0;
    uint64_t fragmentsRepeated = 0;
    uint64_t fragmentsReordered = 0;
    uint64_t reportsShortened = 0;
    uint64_t queueOverflows = 0; // oldest fragments lost because nobody read them
    uint64_t answersSent = 0;
    uint64_t outputReports = 0;
};

class SimBoard {
public:
    static constexpr std::size_t kQueueCapacity = 1024;
    static constexpr std::size_t kTruthCapacity = 1024;
    static constexpr int kMaxGridLinesPerFrame = 128;

    SimBoard(const SimOptions& options, const Scenario& scenario);

    // Scenario time 0 is at this tick. The first advanceTo starts the board if this was not
    // called.
    void start(uint32_t tickMs);
    // Produces every frame due up to this tick (frames falling more than a second behind are
    // skipped, as a board would not queue them), and applies the scheduled faults.
    void advanceTo(uint32_t tickMs);
    // Takes the next input report without its report-ID byte into out[0..63]; *length is 64,
    // or less for a report cut short by the fault. False when none is due or unplugged.
    // With a non-zero `generation`, only a board of that generation answers (a handle opened
    // before an unplug stays dead after the re-plug).
    bool pollReport(uint8_t* out, std::size_t* length, uint32_t generation = 0);
    // One output report with its report-ID byte first (bytes 2..8: edge pre-scale, centre
    // pre-scale, command, p1, p2, p3, sequence); reports shorter than 9 bytes are refused.
    // False when the board is unplugged (or of another generation) or the report too short.
    bool receiveOutputReport(const uint8_t* report, std::size_t length, uint32_t generation = 0);

    // Pulls the board out (it forgets everything) or puts it back (a fresh power-up).
    void setPlugged(bool plugged);
    bool plugged() const;
    // Advanced by every plug-in; a handle opened under an older generation is dead.
    uint32_t generation() const;

    // The truth of every frame sent, oldest first; the oldest are lost past kTruthCapacity.
    bool popTruth(SimTruth& out);
    // Called for every frame as it is produced, under the board's lock: it must not call the
    // board. Replaces the queue: while set, nothing is queued for popTruth.
    void setTruthCallback(std::function<void(const SimTruth&)> callback);

    bool started() const;
    std::size_t pendingReports() const;
    // Board milliseconds from the last advanceTo until the next frame or plug event is due;
    // 0 when a report is waiting or something is due already, infinity when nothing ever is.
    double msUntilNextEvent() const;
    BoardSettings settings() const;
    SimCounters counters() const;
    double timeMs() const;
    const SimOptions& options() const { return options_; }
    const Scenario& scenario() const { return scenario_; }
    const Mounting& mounting() const { return mounting_; }

private:
    struct QueuedReport {
        uint8_t bytes[kFragmentBytes];
        uint8_t length;
    };
    class QueueSink : public FragmentSink {
    public:
        explicit QueueSink(SimBoard& board) : board_(board) {}
        void fragment(const uint8_t (&bytes)[kFragmentBytes]) override { board_.deliverFragment(bytes); }

    private:
        SimBoard& board_;
    };

    void startLocked(uint32_t tickMs);
    void powerUpLocked(double timeMs);
    void unplugLocked();
    bool aliveLocked(uint32_t generation) const;
    bool silentAtLocked(double timeMs) const;
    void produceFrameSetLocked(double timeMs);
    void sendFrameLocked(const FrameHeader& header, const float* values, int n);
    void sendAnswerLocked();
    void deliverFragment(const uint8_t (&bytes)[kFragmentBytes]);
    void pushQueueLocked(const uint8_t (&bytes)[kFragmentBytes]);
    void recordTruthLocked(uint8_t type, uint8_t firstSequence);
    uint32_t tickOfLocked(double timeMs) const;

    mutable std::mutex mutex_;
    SimOptions options_;
    Scenario scenario_;
    Mounting mounting_;
    SimSignals signals_;
    FrameEncoder encoder_;
    QueueSink sink_{*this};
    SimRandom faults_;

    bool started_ = false;
    uint32_t startTick_ = 0;
    uint32_t lastTick_ = 0;
    double nowMs_ = 0.0;
    double nextFrameMs_ = 0.0;
    double framePeriodMs_ = 10.0;
    double gridCredit_ = 0.0;
    int nextRow_ = 0;
    int nextColumn_ = 0;
    bool rowTurn_ = true;

    bool plugged_ = true;
    uint32_t generation_ = 1;
    bool unplugApplied_ = false;
    bool replugApplied_ = false;

    BoardSettings settings_;
    bool answerPending_ = false;
    BoardSettings answer_;

    // Current frame's truth, filled once per frame set.
    FingerTruth truthNow_[2];
    double frameTimeMs_ = 0.0;
    uint32_t frameIndex_ = 0;

    QueuedReport queue_[kQueueCapacity];
    std::size_t queueHead_ = 0;
    std::size_t queueCount_ = 0;
    bool holding_ = false;
    QueuedReport held_;

    SimTruth truth_[kTruthCapacity];
    std::size_t truthHead_ = 0;
    std::size_t truthCount_ = 0;
    std::function<void(const SimTruth&)> truthCallback_;

    SimCounters counters_;
};

} // namespace qr7sim
