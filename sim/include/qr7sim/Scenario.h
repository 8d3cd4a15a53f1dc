// What the fingers do: up to two fingers, each a list of key frames in scenario time. Between
// two positioned key frames a finger moves in a straight line; after an "up" key frame it is
// lifted until its next key frame; after its last positioned key frame it stays there.
#pragma once
#include <istream>
#include <string>
#include <vector>

#include "qr7sim/SimOptions.h"

namespace qr7sim {

struct FingerState {
    bool down = false;
    float x = 0.0f; // screen position, 0..1
    float y = 0.0f;
    float strength = 0.0f;
};

struct KeyFrame {
    double timeMs = 0.0;
    bool up = false;
    float x = 0.0f;
    float y = 0.0f;
    float strength = 1.0f;
};

class Scenario {
public:
    Scenario() = default;

    // A built-in scenario by name ("idle", "tap", "hold", "drag", "circle", "pinch", "rotate",
    // "calibrate", "calibrate-draw"); false for an unknown name.
    static bool builtIn(const std::string& name, Scenario& out);
    // The built-in names, space-separated.
    static const char* builtInNames();
    // A scenario file: one key frame per line, "time_ms finger x y [strength]" or
    // "time_ms finger up"; finger 1 or 2; '#' starts a comment; blank lines are skipped.
    static bool parse(std::istream& in, Scenario& out, std::string* error);
    static bool load(const std::string& path, Scenario& out, std::string* error);
    // A built-in name, else a file path.
    static bool byNameOrFile(const std::string& nameOrPath, Scenario& out, std::string* error);

    // Adds a key frame for finger 0 or 1; key frames of one finger must come in time order
    // (a key frame earlier than the finger's last one is refused).
    bool addKey(int finger, const KeyFrame& key);
    void addDown(int finger, double timeMs, float x, float y, float strength = 1.0f);
    void addUp(int finger, double timeMs);

    // The state of finger 0 or 1 at the given scenario time.
    FingerState finger(int index, double timeMs) const;
    // Time of the last key frame of either finger (0 for an empty scenario).
    double durationMs() const;

    const std::string& name() const { return name_; }
    void setName(const std::string& name) { name_ = name; }
    // A mounting that belongs to the scenario (used unless the options give one).
    bool hasMounting() const { return hasMounting_; }
    const Mounting& mounting() const { return mounting_; }
    void setMounting(const Mounting& m) { mounting_ = m; hasMounting_ = true; }

private:
    std::vector<KeyFrame> keys_[2];
    std::string name_;
    Mounting mounting_;
    bool hasMounting_ = false;
};

} // namespace qr7sim
