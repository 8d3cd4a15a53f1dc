// The controller core on the board simulator and a virtual clock, publishing into a block and a
// pipe private to the test; records what the front end is shown and every frame step's output
// with the simulator's truth of that moment.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <qr7platform/clock.h>
#include <qr7platform/local_pipe.h>
#include <qr7platform/shared_memory.h>

#include "TempDir.h"
#include "calibration/Edge_Stretch.h"
#include "global/Global_Data.h"
#include "output/ShareMouseCommon.h"
#include "wire/TouchWire.h"
#include "processing/CalibrationShared.h"
#include "qr7sim/Scenario.h"
#include "qr7sim/SimBoard.h"
#include "shell/ControllerCore.h"

namespace integ {

// One sample per OnFrameOutput call. It keeps the core's final touches beside the records
// published from them, so a test can compare either with the true finger positions.
struct OutputSample {
    uint32_t t = 0;
    bool suspended = false;
    ImagePeak2D touch[2];
    int32_t counter[2] = {0, 0};
    qr7out::FingerRecord published[2];
    // Stays at its default until the simulator has delivered a first truth sample.
    qr7sim::FingerTruth truth[2];
};

// Times count from the same start as OutputSample's, so a test can match an output position
// against earlier truth samples and measure the lag.
struct TruthSample {
    uint32_t t = 0;
    qr7sim::FingerTruth finger[2];
};

class Harness : public ControllerFrontEnd, public ControllerObserver {
public:
    // The process id keeps the block and mutex of parallel test runs apart. Within one process the
    // tag is the only difference, so two harnesses alive together need different tags.
    explicit Harness(const std::string& tag)
    {
        names.block = "qr7integ-mem-" + tag + "-" + std::to_string(getpid());
        names.mutex = "qr7integ-mtx-" + tag + "-" + std::to_string(getpid());
        names.pipe = "qr7integ-pipe-" + tag;
        common = std::make_unique<ShareMouseCommon>(names);
        common->open();
    }
    // The core works through a raw pointer to common, so it must go first. The names are unlinked
    // only once this side has let go of both objects.
    ~Harness() override
    {
        core.reset();
        common.reset();
        qr7::SharedMemory::unlink(names.block);
        qr7::NamedMutex::unlink(names.mutex);
    }

    // The settings file starts with these lines (none: no file).
    void WriteSettings(const std::string& text)
    {
        std::FILE* f = std::fopen(settingsPath().c_str(), "w");
        std::fputs(text.c_str(), f);
        std::fclose(f);
    }
    std::string settingsPath() const { return dir.file("QR7-64W.INI"); }

    void Build(const qr7sim::Scenario& scenario, const qr7sim::SimOptions& options, bool autoCalibrate = true)
    {
        board = std::make_shared<qr7sim::SimBoard>(options, scenario);
        board->setTruthCallback([this](const qr7sim::SimTruth& t) {
            if (t.type != 1) return;
            TruthSample s;
            s.t = clock.tickMs() - start;
            s.finger[0] = t.finger[0];
            s.finger[1] = t.finger[1];
            truths.push_back(s);
        });
        ControllerCore::Environment env;
        env.clock = &clock;
        env.link = std::make_unique<SimDirectLink>(board, clock);
        env.common = common.get();
        env.settingsPath = settingsPath();
        env.calibrateWhenMissing = autoCalibrate;
        env.display = [] { return qr7::DisplayInfo(); };
        env.virtualDeviceHid = virtualDevice;
        env.recordPath = recordPath;
        env.playPath = playPath;
        env.restartArguments = restartArguments;
        start = clock.tickMs();
        core = std::make_unique<ControllerCore>(std::move(env), *this);
        Attach();
        core->SetObserver(this);
        core->Start();
    }

    // The core's messages and launches are collected here, never shown or started.
    void Attach()
    {
        core->global().setNotifier([this](const std::string& text, const std::string&) {
            messages.push_back(text);
        });
        core->global().setLauncher([this](const std::string& command, const std::vector<std::string>& args) {
            launched.push_back(command);
            launchedArgs.push_back(args);
        });
    }
    Global_Data& global() { return core->global(); }

    // The argument is a point in time since Build, not a duration: RunUntil(1500) followed by
    // RunUntil(3900) advances 2400 ms.
    void RunUntil(uint32_t ms) { core->RunVirtualUntil(clock, start + ms); }

    // Runs in 50 ms steps, taking every whole message the pipe client has received after each.
    void RunReading(uint32_t ms, qr7::PipeConnection& client, std::vector<qr7out::PipeMessage>& got)
    {
        while (Now() < ms) {
            RunUntil(std::min<uint32_t>(ms, Now() + 50));
            uint8_t chunk[4096];
            // The zero timeout takes only what has already arrived; an empty pipe or a failed read
            // ends the loop, and the guard bounds it at 1000 chunks.
            for (int guard = 0; guard < 1000; ++guard) {
                const ssize_t n = client.readSomeFor(chunk, sizeof chunk, 0);
                if (n <= 0) break;
                pending_.insert(pending_.end(), chunk, chunk + n);
            }
            std::size_t used = 0;
            // A read may end inside a message. With two and a half messages pending, two are
            // decoded and the half waits for the next round.
            while (pending_.size() - used >= qr7out::kPipeMessageSize) {
                got.push_back(qr7out::decodePipeMessage(pending_.data() + used));
                used += qr7out::kPipeMessageSize;
            }
            pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(used));
        }
    }
    uint32_t Now() const { return const_cast<qr7::VirtualClock&>(clock).tickMs() - start; }

    // The pair of finger records in the block.
    void ReadBlock(qr7out::FingerRecord (&out)[2])
    {
        // Opens the block by name, as an outside reader would. If that fails, the assertion leaves
        // only this function, and out keeps its old contents.
        auto block = qr7::SharedMemory::open(names.block, qr7out::kTouchBlockSize);
        ASSERT_TRUE(block);
        const uint8_t* p = static_cast<const uint8_t*>(block->data());
        for (int k = 0; k < 2; ++k) out[k] = qr7out::readFingerRecord(p, k);
    }

    // ControllerFrontEnd
    void ShowScanRate(int32_t frames) override { shown.push_back("rate " + std::to_string(frames)); }
    void ShowPluginUsb() override { shown.push_back("Plugin USB"); }
    void ShowMessageWindow() override { shown.push_back("message window"); }
    void EndProgram() override { ended = true; }
    void SelectLoggingItem(LoggingItem) override {}
    void ShowPlay() override {}
    void ShowRecord() override {}

    // ControllerObserver
    void OnFrameOutput(const ShareMouse& hub) override
    {
        OutputSample s;
        s.t = Now();
        // Frames are recorded during suspension as well, so checks on published records can skip
        // these samples.
        s.suspended = core->global().outputSuspended();
        for (int k = 0; k < 2; ++k) {
            s.touch[k] = hub.finalTouch(k);
            s.counter[k] = hub.frameRecord().finger[k].counter;
            s.published[k] = hub.publishedRecord(k);
            // The latest truth received, not one interpolated to the frame's time.
            if (!truths.empty()) s.truth[k] = truths.back().finger[k];
        }
        outputs.push_back(s);
    }

    qr7test::TempDir dir;
    ShareMouseCommon::Names names;
    std::unique_ptr<ShareMouseCommon> common;
    qr7::VirtualClock clock;
    uint32_t start = 0;
    std::shared_ptr<qr7sim::SimBoard> board;
    qr7::HidBackend* virtualDevice = nullptr;  // where the virtual touch device is found, if set
    std::string recordPath;  // the command line's --record FILE, if set
    std::string playPath;    // the command line's --play FILE, if set
    std::vector<std::string> restartArguments;  // what "Restart" hands on
    std::unique_ptr<ControllerCore> core;
    std::vector<std::string> shown;
    std::vector<std::string> messages;
    std::vector<std::string> launched;
    std::vector<std::vector<std::string>> launchedArgs;  // the arguments of each launch
    std::vector<OutputSample> outputs;
    std::vector<TruthSample> truths;
    bool ended = false;

private:
    // Bytes of a message not yet complete, kept between RunReading calls; they belong to one
    // client's stream.
    std::vector<uint8_t> pending_;
};

// The calibration scenario with the given fingers appended after it; returns when they start.
inline double AppendAfterCalibration(qr7sim::Scenario& s)
{
    // Only the calibration is loaded here. The caller adds its own fingers from the returned time
    // on, which leaves a pause of 1000 ms after the calibration ends.
    qr7sim::Scenario::builtIn("calibrate", s);
    return s.durationMs() + 1000.0;
}

inline qr7sim::SimOptions SimOptions(uint64_t seed = 5)
{
    qr7sim::SimOptions o;
    o.seed = seed;
    return o;
}

} // namespace integ
