// The soak: a long run of seeded random one- and two-finger gestures (taps, drags, holds, pinches,
// a finger lifting and landing beside one that rests, lifts at the edges) through the whole chain
// on virtual time, with the simulator's board faults (lost, repeated, reordered and cut reports,
// an unplug and a silent spell). Nothing may crash; every block record, pipe message and device
// report is well formed; a pointer keeps its id while its finger stays; memory stays flat.
//
// One simulated hour by default (about half a minute here); QR7_SOAK_MINUTES sets another
// length. Sanitizer builds run ten minutes unless told otherwise.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#ifdef _WIN32
#include <windows.h>
#include <psapi.h>
#endif

#include "IntegrationHarness.h"
#include "IdentityCalibration.h"

#if defined(__SANITIZE_ADDRESS__)
#define QR7_SOAK_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QR7_SOAK_SANITIZED 1
#endif
#endif

namespace {

using integ::Harness;

double SoakMinutes()
{
    if (const char* v = std::getenv("QR7_SOAK_MINUTES")) {
        const double m = std::atof(v);
        if (m > 0.0) return m;
    }
#ifdef QR7_SOAK_SANITIZED
    return 10.0;
#else
    return 60.0;
#endif
}

// Seeded random gestures, one after the other with pauses between them.
class GestureMaker {
public:
    explicit GestureMaker(uint32_t seed) : rng_(seed) {}

    void Fill(qr7sim::Scenario& s, double fromMs, double toMs)
    {
        double t = fromMs;
        while (t < toMs) {
            t += Uniform(150.0, 1200.0);
            switch (rng_() % 6) {
            case 0: t = Tap(s, t); break;
            case 1: t = Drag(s, t, false); break;
            case 2: t = Drag(s, t, true); break;  // ends and lifts at an edge
            case 3: t = Hold(s, t); break;
            case 4: t = Pinch(s, t); break;
            default: t = LiftAndLandBesideARestingFinger(s, t); break;
            }
        }
    }

private:
    double Uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng_); }
    float Pos() { return static_cast<float>(Uniform(0.1, 0.9)); }
    float EdgePos()
    {
        const double inner = Uniform(0.006, 0.04);
        return static_cast<float>(rng_() % 2 ? inner : 1.0 - inner);
    }

    double Tap(qr7sim::Scenario& s, double t)
    {
        s.addDown(0, t, Pos(), Pos());
        const double up = t + Uniform(40.0, 200.0);
        s.addUp(0, up);
        return up;
    }
    double Drag(qr7sim::Scenario& s, double t, bool toEdge)
    {
        const double end = t + Uniform(300.0, 2500.0);
        s.addDown(0, t, Pos(), Pos());
        if (toEdge && rng_() % 2) s.addDown(0, end, EdgePos(), Pos());
        else if (toEdge) s.addDown(0, end, Pos(), EdgePos());
        else s.addDown(0, end, Pos(), Pos());
        s.addUp(0, end);
        return end;
    }
    double Hold(qr7sim::Scenario& s, double t)
    {
        s.addDown(0, t, Pos(), Pos());
        const double up = t + Uniform(500.0, 6000.0);
        s.addUp(0, up);
        return up;
    }
    // Two fingers on a line through a centre, apart by 0.3..0.6, closing or opening.
    double Pinch(qr7sim::Scenario& s, double t)
    {
        const double a = Uniform(0.0, 3.14159);
        const double cx = Uniform(0.35, 0.65), cy = Uniform(0.35, 0.65);
        const double r0 = Uniform(0.15, 0.3), r1 = Uniform(0.15, 0.3);
        const double end = t + Uniform(400.0, 2000.0);
        const auto at = [&](double r, int sign, bool x) {
            return static_cast<float>((x ? cx : cy) + sign * r * (x ? std::cos(a) : std::sin(a)));
        };
        s.addDown(0, t, at(r0, 1, true), at(r0, 1, false));
        s.addDown(1, t, at(r0, -1, true), at(r0, -1, false));
        s.addDown(0, end, at(r1, 1, true), at(r1, 1, false));
        s.addDown(1, end, at(r1, -1, true), at(r1, -1, false));
        s.addUp(0, end);
        s.addUp(1, end + Uniform(0.0, 300.0));
        return end + 300.0;
    }
    double LiftAndLandBesideARestingFinger(qr7sim::Scenario& s, double t)
    {
        const float rx = static_cast<float>(Uniform(0.15, 0.35)), ry = Pos();
        const float mx = static_cast<float>(Uniform(0.65, 0.85)), my = Pos();
        const int resting = static_cast<int>(rng_() % 2);
        const double liftAt = t + Uniform(300.0, 1500.0);
        const double landAt = liftAt + Uniform(100.0, 1500.0);
        const double end = landAt + Uniform(300.0, 1500.0);
        s.addDown(resting, t, rx, ry);
        s.addDown(1 - resting, t, mx, my);
        s.addUp(1 - resting, liftAt);
        s.addDown(1 - resting, landAt, mx, my);
        s.addUp(1 - resting, end);
        s.addUp(resting, end);
        return end;
    }

    std::mt19937 rng_;
};

// Checks every frame step's output as it happens; keeps no history beyond the last frame.
class OutputChecker final : public ControllerObserver {
public:
    void OnFrameOutput(const ShareMouse& hub) override
    {
        ++frames;
        const Global_Data& global = *this->global;
        const FrameRecord& frame = hub.frameRecord();
        int present = 0;
        int32_t ids[2] = {-1, -1};
        float xs[2] = {0, 0}, ys[2] = {0, 0};
        for (int k = 0; k < 2; ++k) {
            const FrameFinger& f = frame.finger[k];
            Check(f.counter == lastCounter_[k] + 1, "frame counter advances by one");
            lastCounter_[k] = f.counter;
            Check(f.status == qr7out::kStatusUp || f.status == qr7out::kStatusDown, "status 1 or 2");
            const ImagePeak2D& t = hub.finalTouch(k);
            Check(std::isfinite(t.x.position) && std::isfinite(t.y.position) && t.x.position >= 0.0f &&
                      t.x.position <= 1.0f && t.y.position >= 0.0f && t.y.position <= 1.0f,
                  "final position inside 0..1");
            Check(t.present() == (f.status == qr7out::kStatusDown), "status tells presence");
            if (t.present()) {
                ids[present] = t.pointerId;
                xs[present] = t.x.position;
                ys[present] = t.y.position;
                ++present;
            }
        }
        if (present == 2) Check(ids[0] != ids[1], "two touches, two pointer ids");
        // While the same number of fingers stays, every touch keeps its pointer id and does not
        // leap (the damper hides a jump of more than 0.1 on an axis).
        if (present > 0 && present == lastPresent_) {
            for (int i = 0; i < present; ++i) {
                bool found = false;
                for (int j = 0; j < lastPresent_; ++j) {
                    if (lastIds_[j] != ids[i]) continue;
                    found = true;
                    Check(std::fabs(xs[i] - lastX_[j]) <= 0.15f && std::fabs(ys[i] - lastY_[j]) <= 0.15f,
                          "a pointer id stays with its finger");
                }
                Check(found, "pointer ids are stable while the fingers stay");
            }
        }
        lastPresent_ = present;
        for (int i = 0; i < 2; ++i) {
            lastIds_[i] = ids[i];
            lastX_[i] = xs[i];
            lastY_[i] = ys[i];
        }

        if (global.outputSuspended()) return;
        if (global.mode() & Global_Data::Win7Touch) {
            ++deviceFrames;
            const uint8_t* r = const_cast<ShareMouse&>(hub).driver().report();
            Check(r[0] == 0x40 && r[1] == 22 && r[2] == 1 && r[23] == 2, "device report header");
            bool reserved = true;
            for (int i = 24; i < 65; ++i) reserved = reserved && r[i] == 0;
            Check(reserved, "device report reserved bytes");
            for (int c = 0; c < 2; ++c) {
                const uint8_t* p = r + (c == 0 ? 3 : 13);
                Check(p[0] == 0 || p[0] == 7, "contact flags 0 or 7");
                Check(p[1] <= 1, "contact identifier 0 or 1");
                Check((p[6] | p[7] << 8) == 250 && (p[8] | p[9] << 8) == 250, "contact size 250");
            }
            Check(r[4] != r[14], "the contacts' identifiers differ");
        } else {
            ++pipeFrames;
            for (int k = 0; k < 2; ++k) {
                const qr7out::FingerRecord& b = hub.publishedRecord(k);
                Check(b.counter == frame.finger[k].counter && b.status == frame.finger[k].status,
                      "block record of this frame");
                Check(b.x >= 0 && b.x <= 1000 && b.y >= 0 && b.y <= 1000, "block thousandths");
            }
        }
    }

    void Check(bool ok, const char* what)
    {
        if (ok) return;
        ++failures;
        if (failures <= 10) ADD_FAILURE() << what << " (frame " << frames << ")";
    }

    const Global_Data* global = nullptr;  // the core's, set before the run
    long frames = 0, deviceFrames = 0, pipeFrames = 0, failures = 0;

private:
    int32_t lastCounter_[2] = {0, 0};
    int lastPresent_ = 0;
    int32_t lastIds_[2] = {-1, -1};
    float lastX_[2] = {0, 0}, lastY_[2] = {0, 0};
};

// Reads the pipe with a fixed buffer and checks every whole message.
class PipeChecker {
public:
    void Drain(qr7::PipeConnection& client)
    {
        for (int guard = 0; guard < 10000; ++guard) {
            const ssize_t n = client.readSomeFor(buf_ + used_, sizeof buf_ - used_, 0);
            if (n <= 0) return;
            used_ += static_cast<std::size_t>(n);
            std::size_t at = 0;
            for (; used_ - at >= qr7out::kPipeMessageSize; at += qr7out::kPipeMessageSize) {
                const qr7out::PipeMessage m = qr7out::decodePipeMessage(buf_ + at);
                ++messages;
                const bool ok = (m.status == qr7out::kStatusUp || m.status == qr7out::kStatusDown) &&
                                (m.finger == 1 || m.finger == 2) && m.x >= 0.0f && m.x <= 65535.0f &&
                                m.y >= 0.0f && m.y <= 65535.0f && m.x == std::floor(m.x) && m.y == std::floor(m.y) &&
                                m.count > lastCount_[(m.finger - 1) & 1];
                if (!ok && ++bad <= 10) ADD_FAILURE() << "bad pipe message " << m.count << " " << m.status;
                if (m.finger == 1 || m.finger == 2) lastCount_[m.finger - 1] = m.count;
            }
            std::memmove(buf_, buf_ + at, used_ - at);
            used_ -= at;
        }
    }
    long messages = 0, bad = 0;

private:
    uint8_t buf_[8192];
    std::size_t used_ = 0;
    int32_t lastCount_[2] = {0, 0};
};

// The process's resident memory (its working set on Windows); -1 when unknown.
long ResidentKiB()
{
#ifdef _WIN32
    PROCESS_MEMORY_COUNTERS counters{};
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return -1;
    return static_cast<long>(counters.WorkingSetSize / 1024);
#else
    long pages = 0, resident = 0;
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (f == nullptr) return -1;
    const int got = std::fscanf(f, "%ld %ld", &pages, &resident);
    std::fclose(f);
    return got == 2 ? resident * 4 : -1;
#endif
}

TEST(Soak, RandomGesturesThroughTheWholeChainStayWellFormed)
{
    const double minutes = SoakMinutes();
    const double totalMs = minutes * 60000.0;
    Harness h("soak");
    h.WriteSettings(qr7test::kIdentityOnThePipe);
    qr7sim::Scenario s;
    GestureMaker(20261214u).Fill(s, 2000.0, totalMs - 4000.0);
    qr7sim::SimOptions o = integ::SimOptions(11);
    o.faults.dropProbability = 0.0005;
    o.faults.repeatProbability = 0.0005;
    o.faults.reorderProbability = 0.0005;
    o.faults.shortProbability = 0.0005;
    o.faults.unplugAtMs = totalMs * 0.4;
    o.faults.replugAtMs = totalMs * 0.4 + 3000.0;
    o.faults.silentFromMs = totalMs * 0.7;
    o.faults.silentToMs = totalMs * 0.7 + 2500.0;
    h.Build(s, o, false);
    OutputChecker checker;
    checker.global = &h.global();
    h.core->SetObserver(&checker);
    h.board->setTruthCallback([](const qr7sim::SimTruth&) {});  // nothing kept

    h.RunUntil(1100);
    auto client = qr7::pipeConnect(h.names.pipe);
    ASSERT_TRUE(client);
    PipeChecker pipe;
    // The client is taken in at the next record; frames before it are not its to read.
    const long pipeFramesBefore = checker.pipeFrames;

    // The first half on the pipe road, the second on the touch-device road (the options program
    // switches modes the same way, through the mode word).
    const uint32_t end = static_cast<uint32_t>(totalMs);
    long residentAtTenth = -1;
    for (uint32_t t = 2000; t <= end; t += 200) {
        h.RunUntil(t);
        pipe.Drain(*client);
        if (t >= end / 2 && !(h.global().mode() & Global_Data::Win7Touch))
            h.global().setModeBits(Global_Data::Win7Touch);
        if (residentAtTenth < 0 && t >= end / 10) residentAtTenth = ResidentKiB();
        if (checker.failures > 10 || pipe.bad > 10) break;
    }
    const long residentAtEnd = ResidentKiB();

    EXPECT_EQ(checker.failures, 0);
    EXPECT_EQ(pipe.bad, 0);
    // About 100 frames a second, less the unplugged and silent spells.
    EXPECT_GT(checker.frames, static_cast<long>(totalMs / 10.0 * 0.9));
    EXPECT_GT(checker.pipeFrames, 0);
    EXPECT_GT(checker.deviceFrames, 0);
    // A client that keeps up loses nothing.
    EXPECT_EQ(pipe.messages, 2 * (checker.pipeFrames - pipeFramesBefore));
#ifndef QR7_SOAK_SANITIZED
    // Nothing grows with the run: at most 2 MiB more than after its first tenth.
    ASSERT_GT(residentAtTenth, 0) << "the resident size could not be read";
    ASSERT_GT(residentAtEnd, 0) << "the resident size could not be read";
    EXPECT_LT(residentAtEnd - residentAtTenth, 2048) << residentAtTenth << " KiB then " << residentAtEnd;
#endif
    std::printf("soak: %.0f simulated minutes, %ld frames (%ld pipe road, %ld device road), %ld pipe "
                "messages, resident %ld KiB after a tenth, %ld KiB at the end\n",
                minutes, checker.frames, checker.pipeFrames, checker.deviceFrames, pipe.messages,
                residentAtTenth, residentAtEnd);
}

} // namespace
