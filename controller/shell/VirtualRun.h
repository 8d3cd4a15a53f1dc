// The controller core on a virtual clock, as qr7-replay, qr7-quality and the benchmarks run it:
// a quiet front end, the settings file only read, the block and the pipe under names of their
// own and never opened, no other program started, messages as lines on standard error, no
// display. The board is the simulator in closed loop (SimulatedBoard) or any other link made on
// clock() (a recording). The clock runs only inside Run.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <qr7platform/clock.h>

#include "output/ShareMouseCommon.h"
#include "shell/ControllerCore.h"
#include "shell/ControllerLink.h"
#include "shell/QuietFrontEnd.h"

namespace qr7sim {
class SimBoard;
}

class VirtualRun {
public:
    struct Options {
        // Names the block, its mutex and the pipe (NAME-unused, NAME-unused-mutex), which are
        // never opened: the records are computed, not published.
        std::string name = "qr7-virtual";
        // The settings file, read and never written; empty: none.
        std::string settingsPath;
        // Start a calibration at the first refresh when none is stored, as headless does.
        bool calibrateWhenMissing = true;
    };

    explicit VirtualRun(const Options& options);
    // Shuts the core down (closing marker, link released) if it was built and not yet shut down.
    ~VirtualRun();
    VirtualRun(const VirtualRun&) = delete;
    VirtualRun& operator=(const VirtualRun&) = delete;

    qr7::VirtualClock& clock() { return clock_; }

    // The simulated board as the link, in closed loop: the board values the core sends back
    // steer it, on this run's clock.
    std::unique_ptr<ControllerLink> SimulatedBoard(std::shared_ptr<qr7sim::SimBoard> board);

    // Builds the core over `link`; the run's time 0 is now. Call once, before core().
    ControllerCore& Build(std::unique_ptr<ControllerLink> link);
    ControllerCore& core() { return *core_; }

    // Virtual milliseconds since Build.
    uint32_t ElapsedMs() { return static_cast<uint32_t>(clock_.tickMs() - start_); }
    // Runs the core's timers up to `ms` after Build; `keepGoing` may end it early.
    void RunUntil(uint32_t ms, const std::function<bool()>& keepGoing = nullptr);
    // The shut-down, at once: call it while the core's observer still exists (the destructor
    // does it otherwise, after the observer is let go).
    void Shutdown();

private:
    Options options_;
    qr7::VirtualClock clock_;
    ShareMouseCommon common_;
    QuietFrontEnd frontEnd_;
    std::unique_ptr<ControllerCore> core_;
    uint32_t start_ = 0;
    bool shutDown_ = false;
};
