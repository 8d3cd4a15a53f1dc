#include "qr7sim/Scenario.h"

#include <cmath>
#include <sstream>

#include <qr7platform/file.h>
#include <qr7platform/log.h>

namespace qr7sim {

namespace {

constexpr double kTwoPi = 6.283185307179586;

// The mounting the calibration scenarios use by default: a foil slightly smaller than the
// screen, shifted and sheared, so a calibration has something to correct and no target lands
// in the foil's origin corner.
Mounting calibrationMounting()
{
    Mounting m;
    m.scaleX = 0.9f;
    m.scaleY = 0.92f;
    m.offsetX = 0.01f;
    m.offsetY = -0.01f;
    m.slant = 0.01f;
    return m;
}

// Approximates the arc by key frames 50 ms apart, which finger() joins with straight lines. A span
// of 4000 ms gives 80 steps and 81 key frames, the last one at toMs. The span must be at least 50
// ms, since steps is also the divisor of the angle.
void addCircle(Scenario& s, int finger, double fromMs, double toMs, float cx, float cy, float r,
               double startAngle, double turns)
{
    const double stepMs = 50.0;
    const int steps = static_cast<int>((toMs - fromMs) / stepMs);
    for (int i = 0; i <= steps; ++i) {
        const double a = startAngle + kTwoPi * turns * i / steps;
        s.addDown(finger, fromMs + i * stepMs, static_cast<float>(cx + r * std::cos(a)),
                  static_cast<float>(cy + r * std::sin(a)));
    }
}

// Idle while the edge stages gather their noise statistics at the start of a calibration,
// then each target held still long enough to complete, lifted in between. Returns the end.
double addCalibration(Scenario& s)
{
    static const float targets[4][2] = {{0.1f, 0.1f}, {0.9f, 0.1f}, {0.1f, 0.9f}, {0.9f, 0.9f}};
    double t = 8000.0;
    for (const auto& target : targets) {
        s.addDown(0, t, target[0], target[1]);
        // The up key directly after the down key keeps the finger still: finger() interpolates
        // only towards another position. The first target is held from 8000 to 12000 ms, the
        // second starts at 13000, and the returned end is 28000.
        s.addUp(0, t + 4000.0);
        t += 5000.0;
    }
    return t;
}

} // namespace

// The only way into keys_. Finger indexes are 0 and 1 here, and times may not decrease within one
// finger, because the search in finger() needs sorted lists. The two fingers are independent of
// each other.
bool Scenario::addKey(int finger, const KeyFrame& key)
{
    if (finger < 0 || finger > 1) return false;
    std::vector<KeyFrame>& keys = keys_[finger];
    // Equal times are accepted; finger() then goes by the key added last.
    if (!keys.empty() && key.timeMs < keys.back().timeMs) return false;
    keys.push_back(key);
    return true;
}

void Scenario::addDown(int finger, double timeMs, float x, float y, float strength)
{
    KeyFrame k;
    k.timeMs = timeMs;
    k.x = x;
    k.y = y;
    k.strength = strength;
    // The result of addKey is not passed on, so a key out of order or for another finger index
    // leaves the scenario unchanged.
    addKey(finger, k);
}

void Scenario::addUp(int finger, double timeMs)
{
    KeyFrame k;
    k.timeMs = timeMs;
    k.up = true;
    addKey(finger, k);
}

FingerState Scenario::finger(int index, double timeMs) const
{
    FingerState state;
    if (index < 0 || index > 1) return state;
    const std::vector<KeyFrame>& keys = keys_[index];
    // The last key frame at or before this time decides; a later one with a position is
    // what the finger is moving towards.
    std::size_t hi = keys.size();
    // Afterwards lo is the number of keys at or before timeMs, so keys[lo - 1] is in force and
    // keys[lo], if present, comes next.
    std::size_t lo = 0;
    while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        if (keys[mid].timeMs <= timeMs) lo = mid + 1;
        else hi = mid;
    }
    // Before its first key a finger is up.
    if (lo == 0) return state;
    const KeyFrame& k = keys[lo - 1];
    if (k.up) return state;
    state.down = true;
    state.x = k.x;
    state.y = k.y;
    state.strength = k.strength;
    // With no later key, or with an up key next, the finger stays where it is.
    if (lo < keys.size() && !keys[lo].up && keys[lo].timeMs > k.timeMs) {
        const KeyFrame& n = keys[lo];
        // In "drag" at 3000 ms, halfway between the keys at 2000 and 4000, f is 0.5 and the
        // position is (0.5, 0.5).
        const float f = static_cast<float>((timeMs - k.timeMs) / (n.timeMs - k.timeMs));
        state.x = k.x + (n.x - k.x) * f;
        state.y = k.y + (n.y - k.y) * f;
        state.strength = k.strength + (n.strength - k.strength) * f;
    }
    return state;
}

// Time of the latest key of either finger, or 0 without keys. An up key counts too, so a trailing
// one can lengthen a scenario.
double Scenario::durationMs() const
{
    double end = 0.0;
    for (const auto& keys : keys_)
        if (!keys.empty() && keys.back().timeMs > end) end = keys.back().timeMs;
    return end;
}

const char* Scenario::builtInNames()
{
    return "idle tap hold drag circle pinch rotate calibrate calibrate-draw";
}

// Returns false for an unknown name and leaves out untouched, which lets byNameOrFile go on to try
// a file.
bool Scenario::builtIn(const std::string& name, Scenario& out)
{
    Scenario s;
    s.setName(name);
    if (name == "idle") {
    } else if (name == "tap") {
        s.addDown(0, 2000.0, 0.3f, 0.4f);
        s.addUp(0, 2150.0);
        s.addDown(0, 3000.0, 0.7f, 0.6f);
        s.addUp(0, 3150.0);
        // The finger is already up since 3150 ms; this key only stretches durationMs() to 4000.
        s.addUp(0, 4000.0);
    } else if (name == "hold") {
        s.addDown(0, 2000.0, 0.6f, 0.4f);
        s.addUp(0, 5000.0);
    } else if (name == "drag") {
        s.addDown(0, 2000.0, 0.2f, 0.3f);
        s.addDown(0, 4000.0, 0.8f, 0.7f);
        s.addUp(0, 4100.0);
    } else if (name == "circle") {
        addCircle(s, 0, 2000.0, 6000.0, 0.5f, 0.5f, 0.3f, 0.0, 1.0);
        s.addUp(0, 6100.0);
    } else if (name == "pinch") {
        s.addDown(0, 2000.0, 0.25f, 0.25f);
        s.addDown(1, 2000.0, 0.75f, 0.75f);
        s.addDown(0, 3500.0, 0.42f, 0.42f);
        s.addDown(1, 3500.0, 0.58f, 0.58f);
        s.addDown(0, 5000.0, 0.25f, 0.25f);
        s.addDown(1, 5000.0, 0.75f, 0.75f);
        s.addUp(0, 5100.0);
        s.addUp(1, 5100.0);
    } else if (name == "rotate") {
        addCircle(s, 0, 2000.0, 5000.0, 0.5f, 0.5f, 0.25f, 0.0, 0.5);
        // Starts half a turn away from finger 0, so the two stay opposite each other while both
        // travel half a circle.
        addCircle(s, 1, 2000.0, 5000.0, 0.5f, 0.5f, 0.25f, kTwoPi / 2.0, 0.5);
        s.addUp(0, 5100.0);
        s.addUp(1, 5100.0);
    } else if (name == "calibrate") {
        addCalibration(s);
        s.setMounting(calibrationMounting());
    } else if (name == "calibrate-draw") {
        const double t = addCalibration(s);
        // With t at 28000 this draws from 29000 to 53000 ms, three turns of 8 seconds each.
        addCircle(s, 0, t + 1000.0, t + 25000.0, 0.5f, 0.5f, 0.25f, 0.0, 3.0);
        s.addUp(0, t + 25100.0);
        s.setMounting(calibrationMounting());
    } else {
        return false;
    }
    out = s;
    return true;
}

// Reads one key per line: time in ms, finger 1 or 2, then either "up" or x, y and an optional
// strength. For example "2000 1 0.3 0.4" puts finger 0 down at 2000 ms. Text after '#' and blank
// lines are skipped, but still counted for the error messages.
bool Scenario::parse(std::istream& in, Scenario& out, std::string* error)
{
    Scenario s;
    std::string line;
    int lineNo = 0;
    auto bad = [&](const std::string& why) {
        if (error != nullptr) *error = "scenario line " + std::to_string(lineNo) + ": " + why;
        return false;
    };
    while (std::getline(in, line)) {
        ++lineNo;
        const std::size_t hash = line.find('#');
        if (hash != std::string::npos) line.erase(hash);
        std::istringstream fields(line);
        std::string a, b, c, d, e, extra;
        if (!(fields >> a)) continue;
        fields >> b >> c >> d >> e >> extra;
        if (!extra.empty()) return bad("too many fields");
        char* end = nullptr;
        const double t = std::strtod(a.c_str(), &end);
        // The end check refuses trailing text such as "12ms"; isfinite refuses "nan" and "inf",
        // which strtod accepts.
        if (end != a.c_str() + a.size() || !std::isfinite(t) || t < 0.0) return bad("bad time '" + a + "'");
        if (b != "1" && b != "2") return bad("finger must be 1 or 2");
        const int finger = b == "1" ? 0 : 1;
        KeyFrame k;
        k.timeMs = t;
        if (c == "up") {
            if (!d.empty()) return bad("nothing may follow 'up'");
            k.up = true;
        } else {
            float v[3] = {0.0f, 0.0f, 1.0f};
            const std::string* text[3] = {&c, &d, &e};
            for (int i = 0; i < 3; ++i) {
                // A missing strength keeps the default of 1.
                if (i == 2 && e.empty()) break;
                const double x = std::strtod(text[i]->c_str(), &end);
                // strtod consumes nothing from an empty field, which would pass the end check as
                // 0, hence the separate test for a missing coordinate.
                if (text[i]->empty() || end != text[i]->c_str() + text[i]->size() || !std::isfinite(x))
                    return bad("bad number '" + *text[i] + "'");
                if (i < 2 && (x < 0.0 || x > 1.0)) return bad("position outside 0..1");
                if (i == 2 && (x < 0.0 || x > 4.0)) return bad("strength outside 0..4");
                v[i] = static_cast<float>(x);
            }
            k.x = v[0];
            k.y = v[1];
            k.strength = v[2];
        }
        if (!s.addKey(finger, k)) return bad("time goes backwards for this finger");
    }
    out = s;
    return true;
}

bool Scenario::load(const std::string& path, Scenario& out, std::string* error)
{
    std::string text;
    if (!qr7::readWholeFile(path, &text)) {
        if (error != nullptr) *error = "cannot open scenario file '" + qr7::fullPath(path) + "'";
        return false;
    }
    std::istringstream in(text);
    if (!parse(in, out, error)) return false;
    out.setName(path);
    return true;
}

// Built-in names win over files: "tap" is the built-in gesture, while "./tap" reaches a file of
// that name.
bool Scenario::byNameOrFile(const std::string& nameOrPath, Scenario& out, std::string* error)
{
    if (builtIn(nameOrPath, out)) return true;
    return load(nameOrPath, out, error);
}

} // namespace qr7sim
