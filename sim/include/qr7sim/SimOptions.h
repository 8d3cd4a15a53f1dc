// Settings of the simulated board: foil geometry, signal levels, timing and injected faults,
// and the compact option string that selects them on a command line.
#pragma once
#include <cstdint>
#include <string>

namespace qr7sim {

// Largest sensor line count per axis (the report formats carry at most 64 samples per line).
constexpr int kMaxLines = 64;
constexpr int kMinLines = 14;

// Where the foil sits in front of the screen: maps a screen position (0..1) to a foil position
// (0..1). Applied about the centre, in this order: mirror, quarter turns (clockwise), slant,
// scale, then offset.
struct Mounting {
    float offsetX = 0.0f;
    float offsetY = 0.0f;
    float scaleX = 1.0f;
    float scaleY = 1.0f;
    int quarterTurns = 0; // 0..3
    bool mirrorX = false;
    bool mirrorY = false;
    float slant = 0.0f; // foil x gains slant × (y − 0.5): a small shear

    bool isIdentity() const;
    void screenToFoil(float sx, float sy, float& fx, float& fy) const;
};

struct SimFaults {
    double dropProbability = 0.0;    // a fragment is never sent
    double repeatProbability = 0.0;  // a fragment is sent twice
    double reorderProbability = 0.0; // a fragment is sent after the one that follows it
    double shortProbability = 0.0;   // a report arrives shorter than the input report length
    int shortLength = 32;            // bytes of such a report (report-ID byte not counted), 0..63
    double silentFromMs = -1.0;      // board sends nothing in [from, to) of scenario time
    double silentToMs = -1.0;
    double unplugAtMs = -1.0;        // board disappears at this scenario time
    double replugAtMs = -1.0;        // and comes back at this one (a fresh power-up)

    bool any() const;
};

struct SimOptions {
    int linesX = 40;
    int linesY = 30;
    uint64_t seed = 1;
    float noiseSigma = 0.0002f;      // Gaussian noise on every sample
    float lineOffsetAmplitude = 0.01f; // per-line offsets, uniform in ±amplitude
    float driftPerSecond = 0.00005f; // steepest slope of the slow common baseline wander
    float driftPeriodSeconds = 600.0f;
    float edgeBase = 0.5f;           // resting level of edge profiles and grid lines
    float edgeLift = 0.02f;          // edge profile lift of a strength-1 finger
    float gridDip = 0.02f;           // grid line dip of a strength-1 finger
    float bumpSigmaLines = 1.0f;     // width of a finger's bump, in lines
    double frameRate = 100.0;        // edge profile pairs per second
    double gridLineRate = 200.0;     // grid rows and columns per second, round-robin
    int scaleDivisor = 32768;        // word 0 of every frame, 1..65535
    int edgePreScale = 2;            // echoed until the first output report arrives
    int centrePreScale = 1;
    Mounting mounting;
    bool mountingGiven = false;      // false: the scenario's own mounting applies
    SimFaults faults;
};

// Parses "sim", "sim:SCENARIO" or "sim:SCENARIO,key=value,..." (the "sim" prefix is optional).
// SCENARIO is a built-in scenario name or the path of a scenario file; empty means "idle".
// Returns false with a message in *error on an unknown key or a bad value; `options` then holds
// whatever was parsed before the fault.
bool parseSimOptionString(const std::string& text, SimOptions& options, std::string& scenario,
                          std::string* error);

// The keys parseSimOptionString accepts, one per line with its meaning (for --help texts).
const char* simOptionHelp();

} // namespace qr7sim
