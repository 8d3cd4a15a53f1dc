// qr7-replay: runs a recording or a simulator scenario through the report loop and the whole
// chain on virtual time and prints one JSON line per event. See docs/controller.md.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <qr7platform/command_line.h>
#include <qr7platform/clock.h>
#include <qr7platform/log.h>
#include <qr7platform/process.h>

#include "global/Global_Data.h"
#include "qr7sim/Scenario.h"
#include "qr7sim/SimBoard.h"
#include "qr7sim/SimOptions.h"
#include "qr7_version.h"
#include "shell/ControllerCore.h"
#include "shell/VirtualRun.h"

namespace {

const char* kUsage =
    "Usage: qr7-replay (--scenario SEL | --recording FILE) [--settings FILE] [--ms N]\n"
    "                  [--frames] [--no-board] [--no-auto-calibrate] [--record FILE]\n"
    "Runs a recording or the simulated board through the controller's whole chain on virtual\n"
    "time and prints what comes out as JSON lines on standard output.\n"
    "\n"
    "  --scenario SEL      the simulator in closed loop: sim[:SCENARIO][,key=value...] or a\n"
    "                      scenario name or file\n"
    "  --recording FILE    a recording in the recorder's format\n"
    "  --settings FILE     read the settings from FILE (never written)\n"
    "  --ms N              virtual milliseconds to run (default: the scenario or recording\n"
    "                      and 2000 more)\n"
    "  --frames            also print every dispatched frame\n"
    "  --no-board          do not print the board values written back\n"
    "  --no-auto-calibrate do not start a calibration when none is stored\n"
    "  --record FILE       write the report stream consumed as a recording\n"
    "  --help              this text\n"
    "  --version           the suite's version\n";

// Keeps references to the clock and the Global_Data, so both must outlive it. Each event is one
// JSON object on its own line of stdout; the methods build a line with several printf calls, so
// nothing else may print to stdout in between.
class Printer final : public ControllerObserver {
public:
    Printer(qr7::Clock& clock, Global_Data& global, uint32_t startTick, bool frames, bool board)
        : clock_(clock), global_(global), start_(startTick), frames_(frames), board_(board)
    {
    }

    // The subtraction is done in uint32_t, so the result stays right when the tick counter wraps:
    // a start of 4294967290 and a tick of 10 give 16.
    long t() const { return static_cast<long>(static_cast<uint32_t>(clock_.tickMs() - start_)); }

    void OnFrame(int type, int selector, const int32_t (&p)[4], int n, const float* v) override
    {
        // Off unless --frames is given; the output lines below are printed either way.
        if (!frames_) return;
        std::printf("{\"event\":\"frame\",\"t\":%ld,\"type\":%d,\"selector\":%d,\"params\":[%d,%d,%d,%d],"
                    "\"values\":[",
                    t(), type, selector, p[0], p[1], p[2], p[3]);
        // Nine significant digits are enough to read back the same float. The first value goes out
        // without a comma, the later ones with one in front, which keeps the array valid for n = 0
        // as well.
        for (int i = 0; i < n; ++i) std::printf(i ? ",%.9g" : "%.9g", static_cast<double>(v[i]));
        std::printf("]}\n");
    }

    void OnFrameOutput(const ShareMouse& hub) override
    {
        // Suspension wins over the mode: a suspended output is shown as such even when the
        // Win7Touch bit is set. Without that bit the road is the pipe.
        const int32_t mode = global_.mode();
        const char* road = global_.outputSuspended() ? "suspended"
                           : (mode & Global_Data::Win7Touch) ? "device" : "pipe";
        std::printf("{\"event\":\"output\",\"t\":%ld,\"road\":\"%s\",\"fingers\":[", t(), road);
        for (int k = 0; k < 2; ++k) {
            // The same finger is printed from four places in the hub: the frame record, the final
            // touch, the published record and the pipe values. Comparing them within one line
            // shows where two of them part.
            const FrameFinger& f = hub.frameRecord().finger[k];
            const qr7out::FingerRecord& r = hub.publishedRecord(k);
            const qr7out::PipeMessage& m = hub.pipeValues(k);
            const ImagePeak2D& touch = hub.finalTouch(k);
            std::printf("%s{\"counter\":%d,\"status\":%d,\"present\":%s,\"sx\":%.9g,\"sy\":%.9g,"
                        "\"X\":%d,\"Y\":%d,\"block\":[%d,%d,%d,%d],\"pipe\":[%d,%d,%.9g,%.9g,%d]}",
                        k ? "," : "", f.counter, f.status, touch.present() ? "true" : "false",
                        static_cast<double>(touch.x.position), static_cast<double>(touch.y.position), f.X, f.Y,
                        r.counter, r.status, r.x, r.y, m.count, m.status, static_cast<double>(m.x),
                        static_cast<double>(m.y), m.finger);
        }
        std::printf("]");
        // Only the device road carries the driver's report, written as two hex digits per byte
        // without separators.
        if (std::strcmp(road, "device") == 0) {
            std::printf(",\"report\":\"");
            // The observer receives the hub as const, so the cast is needed to get at the driver;
            // the report bytes are only read.
            const uint8_t* report = const_cast<ShareMouse&>(hub).driver().report();
            for (std::size_t i = 0; i < WinVirtualDriver::kReportLength; ++i) std::printf("%02x", report[i]);
            std::printf("\"");
        }
        std::printf("}\n");
    }

    void OnBoardValues(int command, int p1, int p2, int p3, int sequence) override
    {
        if (!board_) return;
        std::printf("{\"event\":\"board\",\"t\":%ld,\"command\":%d,\"p1\":%d,\"p2\":%d,\"p3\":%d,\"sequence\":%d}\n",
                    t(), command, p1, p2, p3, sequence);
    }

    void Truth(const qr7sim::SimTruth& truth)
    {
        // Truths of any other type are dropped. A printed line carries both times: t from the
        // replay's clock and scenario_ms from the simulator.
        if (truth.type != 1) return;
        std::printf("{\"event\":\"truth\",\"t\":%ld,\"scenario_ms\":%.3f,\"frame\":%u,\"fingers\":[", t(),
                    truth.timeMs, truth.frameIndex);
        for (int k = 0; k < 2; ++k) {
            const qr7sim::FingerTruth& f = truth.finger[k];
            std::printf("%s{\"valid\":%s,\"x\":%.9g,\"y\":%.9g,\"foil_x\":%.9g,\"foil_y\":%.9g}", k ? "," : "",
                        f.valid ? "true" : "false", static_cast<double>(f.screenX),
                        static_cast<double>(f.screenY), static_cast<double>(f.foilX),
                        static_cast<double>(f.foilY));
        }
        std::printf("]}\n");
    }

    // Called from the run's condition in main, not by the core. "calibrated" means that the engine
    // is present, "calibrating" that the calibration window is shown.
    void Status(ControllerCore& core)
    {
        std::printf("{\"event\":\"status\",\"t\":%ld,\"frames\":%d,\"connected\":%s,\"calibrated\":%s,"
                    "\"calibrating\":%s}\n",
                    t(), core.framesLastSecond(), global_.boardConnected() ? "true" : "false",
                    core.engine().isPresent() ? "true" : "false",
                    core.calibrationWindow().shown() ? "true" : "false");
    }

private:
    qr7::Clock& clock_;
    Global_Data& global_;
    uint32_t start_;
    bool frames_;
    bool board_;
};

bool parseCount(const std::string& s, long* out)
{
    // Digits only: an empty text, a sign, a space or a decimal point is refused, so a parsed count
    // is never written as a negative number. *out is touched only on success.
    if (s.empty() || s.size() > 10) return false;
    long v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    *out = v;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    qr7::loadLibrariesFromSystemFolderOnly();
    std::string scenario, recording, settings, record;
    long ms = -1;
    bool frames = false, board = true, autoCalibrate = true;
    const std::vector<std::string> args = qr7::commandLineArguments(argc, argv);
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (a == "--version") {
            std::printf("qr7-replay %s\n", QR7_VERSION);
            return 0;
        } else if (a == "--scenario" && hasValue) {
            scenario = args[++i];
        } else if (a == "--recording" && hasValue) {
            recording = args[++i];
        } else if (a == "--settings" && hasValue) {
            settings = args[++i];
        } else if (a == "--record" && hasValue) {
            record = args[++i];
        } else if (a == "--ms" && hasValue) {
            if (!parseCount(args[++i], &ms)) {
                std::fprintf(stderr, "qr7-replay: --ms needs a number\n");
                return 2;
            }
        } else if (a == "--frames") {
            frames = true;
        } else if (a == "--no-board") {
            board = false;
        } else if (a == "--no-auto-calibrate") {
            autoCalibrate = false;
        } else {
            std::fprintf(stderr, "qr7-replay: bad option '%s'\n%s", a.c_str(), kUsage);
            return 2;
        }
    }
    if (scenario.empty() == recording.empty()) {
        std::fprintf(stderr, "qr7-replay: give either --scenario or --recording\n%s", kUsage);
        return 2;
    }

    VirtualRun::Options runOptions;
    runOptions.name = "qr7-replay";
    runOptions.settingsPath = settings;
    runOptions.calibrateWhenMissing = autoCalibrate;
    VirtualRun run(runOptions);
    qr7::VirtualClock& clock = run.clock();

    std::shared_ptr<qr7sim::SimBoard> simBoard;
    RecordingLink* recordingLink = nullptr;
    std::unique_ptr<ControllerLink> link;
    double durationMs = 0.0;
    if (!scenario.empty()) {
        qr7sim::SimOptions options;
        std::string name, error;
        if (!qr7sim::parseSimOptionString(scenario, options, name, &error)) {
            std::fprintf(stderr, "qr7-replay: %s\n", error.c_str());
            return 2;
        }
        qr7sim::Scenario sc;
        if (!name.empty() && !qr7sim::Scenario::byNameOrFile(name, sc, &error)) {
            std::fprintf(stderr, "qr7-replay: %s\n", error.c_str());
            return 2;
        }
        durationMs = sc.durationMs();
        simBoard = std::make_shared<qr7sim::SimBoard>(options, sc);
        link = run.SimulatedBoard(simBoard);
    } else {
        auto recorded = std::make_unique<RecordingLink>(clock);
        if (!recorded->Open(recording)) {
            std::fprintf(stderr, "qr7-replay: cannot read the recording '%s'\n", qr7::fullPath(recording).c_str());
            return 2;
        }
        recordingLink = recorded.get();
        link = std::move(recorded);
    }

    ControllerCore& core = run.Build(std::move(link));
    const uint32_t start = clock.tickMs();
    Global_Data& global = core.global();
    Printer printer(clock, global, start, frames, board);
    core.SetObserver(&printer);
    if (simBoard) simBoard->setTruthCallback([&printer](const qr7sim::SimTruth& t) { printer.Truth(t); });
    if (!record.empty()) {
        if (!core.recorder().StartRecording(record)) {
            std::fprintf(stderr, "qr7-replay: cannot write the recording '%s'\n", qr7::fullPath(record).c_str());
            return 2;
        }
        core.recorder().setRecording(true);
    }
    core.Start();

    int32_t lastRefresh = 0;
    auto statusLines = [&] {
        if (core.refreshCount() != lastRefresh) {
            lastRefresh = core.refreshCount();
            printer.Status(core);
        }
        return true;
    };
    if (ms < 0) {
        if (recordingLink == nullptr) {
            ms = static_cast<long>(durationMs) + 2000;
        } else {
            // Until the recording has been handed out, then two seconds more.
            run.RunUntil(86400000u, [&] { return statusLines() && !recordingLink->Finished(); });
            ms = static_cast<long>(run.ElapsedMs()) + 2000;
        }
    }
    run.RunUntil(static_cast<uint32_t>(ms), statusLines);
    core.recorder().StopRecorder();
    run.Shutdown();
    std::fflush(stdout);
    return 0;
}
