/*
 * Turns a compact option string into settings for the simulated board, and maps screen positions
 * to foil positions. parseSimOptionString splits the text at commas and hands each key=value item
 * to applyKey, which picks the field and its range. The range helpers convert the text strictly
 * and write the field after the check has passed. An error travels back as a false return with a
 * message, and fields set by earlier items keep their new values.
 */
#include "qr7sim/SimOptions.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace qr7sim {

// The comparisons are exact, so a scale of 1.0001 already counts as a mounting. Turns are taken
// modulo 4, so 4 or -4 turns still count as none.
bool Mounting::isIdentity() const
{
    return offsetX == 0.0f && offsetY == 0.0f && scaleX == 1.0f && scaleY == 1.0f &&
           quarterTurns % 4 == 0 && !mirrorX && !mirrorY && slant == 0.0f;
}

// Works on offsets from the screen centre, so mirror, turns, slant and scale leave the point (0.5,
// 0.5) in place and the offset alone moves it. The steps do not commute, so their order is part of
// what the settings mean. The result is not clamped and can leave 0..1.
void Mounting::screenToFoil(float sx, float sy, float& fx, float& fy) const
{
    float u = sx - 0.5f;
    float v = sy - 0.5f;
    if (mirrorX) u = -u;
    if (mirrorY) v = -v;
    // The remainder of a negative number is negative in C++, hence the second step: -1 gives -1,
    // then 3, and three clockwise turns equal one anticlockwise.
    const int turns = ((quarterTurns % 4) + 4) % 4;
    for (int i = 0; i < turns; ++i) {
        // A quarter turn clockwise on a screen whose y grows downwards.
        const float t = u;
        // With y downwards (u, v) becomes (-v, u): the right edge (0.5, 0) goes to (0, 0.5), the
        // bottom edge.
        u = -v;
        v = t;
    }
    // Uses v after the turns but before its own scaling, while the shear itself is scaled with u.
    // With slant 0.1 and scaleX 2, v = 0.5 adds 0.05 to u and so 0.1 to the foil x.
    const float sheared = slant * v;
    u = u + sheared;
    u = u * scaleX;
    v = v * scaleY;
    const float cx = 0.5f + offsetX;
    const float cy = 0.5f + offsetY;
    fx = cx + u;
    fy = cy + v;
}

// Times default to -1 for "not set", so 0 counts as a scheduled fault. shortLength and replugAtMs
// do not count by themselves.
bool SimFaults::any() const
{
    return dropProbability > 0.0 || repeatProbability > 0.0 || reorderProbability > 0.0 ||
           shortProbability > 0.0 || silentFromMs >= 0.0 || unplugAtMs >= 0.0;
}

namespace {

bool toDouble(const std::string& s, double& out)
{
    // On empty text strtod stops at the start, which is also the end, so the check below would
    // accept it as 0.
    if (s.empty()) return false;
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    // The end check refuses trailing text such as "5ms". strtod accepts "nan" and "inf" without an
    // error, and a NaN would slip through the range comparisons in realIn, so both are refused
    // here.
    if (errno != 0 || end != s.c_str() + s.size() || !std::isfinite(v)) return false;
    out = v;
    return true;
}

bool toInt(const std::string& s, long long& out)
{
    if (s.empty()) return false;
    errno = 0;
    char* end = nullptr;
    // Base 0 lets the prefix choose the base: "0x10" is 16 and "010" is 8.
    const long long v = std::strtoll(s.c_str(), &end, 0);
    if (errno != 0 || end != s.c_str() + s.size()) return false;
    out = v;
    return true;
}

// Returns false in every case, so a caller can report and leave in one statement; a null error
// drops the message.
bool fail(std::string* error, const std::string& text)
{
    if (error != nullptr) *error = text;
    return false;
}

bool intIn(const std::string& key, const std::string& value, long long lo, long long hi, int& out,
           std::string* error)
{
    long long v = 0;
    if (!toInt(value, v) || v < lo || v > hi)
        return fail(error, "sim option " + key + ": expected an integer in " + std::to_string(lo) +
                               ".." + std::to_string(hi) + ", got '" + value + "'");
    // The range was checked in long long, and the limits passed in fit an int, so this cast cannot
    // change the value.
    out = static_cast<int>(v);
    return true;
}

bool realIn(const std::string& key, const std::string& value, double lo, double hi, double& out,
            std::string* error)
{
    double v = 0.0;
    if (!toDouble(value, v) || v < lo || v > hi)
        return fail(error, "sim option " + key + ": expected a number in [" + std::to_string(lo) +
                               ", " + std::to_string(hi) + "], got '" + value + "'");
    out = v;
    return true;
}

// Checks the range in double and narrows afterwards; out stays untouched on failure.
bool floatIn(const std::string& key, const std::string& value, double lo, double hi, float& out,
             std::string* error)
{
    double v = 0.0;
    if (!realIn(key, value, lo, hi, v, error)) return false;
    out = static_cast<float>(v);
    return true;
}

// Keys take effect in the order given, so a repeated key overwrites the earlier value.
bool applyKey(const std::string& key, const std::string& value, SimOptions& o, std::string* error)
{
    SimFaults& f = o.faults;
    Mounting& m = o.mounting;
    int flag = 0;
    long long seed = 0;
    if (key == "x") return intIn(key, value, kMinLines, kMaxLines, o.linesX, error);
    if (key == "y") return intIn(key, value, kMinLines, kMaxLines, o.linesY, error);
    if (key == "seed") {
        if (!toInt(value, seed) || seed < 0) return fail(error, "sim option seed: expected a non-negative integer");
        o.seed = static_cast<uint64_t>(seed);
        return true;
    }
    if (key == "noise") return floatIn(key, value, 0.0, 0.1, o.noiseSigma, error);
    if (key == "offsets") return floatIn(key, value, 0.0, 0.2, o.lineOffsetAmplitude, error);
    if (key == "drift") return floatIn(key, value, 0.0, 0.01, o.driftPerSecond, error);
    if (key == "lift") return floatIn(key, value, 0.0, 0.4, o.edgeLift, error);
    if (key == "dip") return floatIn(key, value, 0.0, 0.4, o.gridDip, error);
    if (key == "width") return floatIn(key, value, 0.2, 8.0, o.bumpSigmaLines, error);
    if (key == "rate") return realIn(key, value, 1.0, 1000.0, o.frameRate, error);
    if (key == "gridrate") return realIn(key, value, 0.0, 100000.0, o.gridLineRate, error);
    if (key == "divisor") return intIn(key, value, 1, 65535, o.scaleDivisor, error);
    if (key == "edgeprescale") return intIn(key, value, 0, 255, o.edgePreScale, error);
    if (key == "centreprescale") return intIn(key, value, 0, 255, o.centrePreScale, error);
    // Each mounting key sets mountingGiven, even when its value equals the default, so "offx=0" is
    // enough to replace the scenario's own mounting.
    if (key == "offx") { o.mountingGiven = true; return floatIn(key, value, -1.0, 1.0, m.offsetX, error); }
    if (key == "offy") { o.mountingGiven = true; return floatIn(key, value, -1.0, 1.0, m.offsetY, error); }
    if (key == "scalex") { o.mountingGiven = true; return floatIn(key, value, 0.1, 10.0, m.scaleX, error); }
    if (key == "scaley") { o.mountingGiven = true; return floatIn(key, value, 0.1, 10.0, m.scaleY, error); }
    if (key == "scale") {
        o.mountingGiven = true;
        if (!floatIn(key, value, 0.1, 10.0, m.scaleX, error)) return false;
        // A later scalex or scaley still overrides one axis: "scale=2,scaley=1" stretches x alone,
        // while the reverse order gives 2 on both.
        m.scaleY = m.scaleX;
        return true;
    }
    if (key == "rotate") { o.mountingGiven = true; return intIn(key, value, 0, 3, m.quarterTurns, error); }
    if (key == "mirrorx" || key == "mirrory") {
        o.mountingGiven = true;
        if (!intIn(key, value, 0, 1, flag, error)) return false;
        (key == "mirrorx" ? m.mirrorX : m.mirrorY) = flag != 0;
        return true;
    }
    if (key == "slant") { o.mountingGiven = true; return floatIn(key, value, -0.5, 0.5, m.slant, error); }
    if (key == "mount" && value == "identity") {
        o.mountingGiven = true;
        // Discards mounting keys given earlier, but keys that follow start from the identity and
        // still apply.
        m = Mounting{};
        return true;
    }
    if (key == "drop") return realIn(key, value, 0.0, 1.0, f.dropProbability, error);
    if (key == "repeat") return realIn(key, value, 0.0, 1.0, f.repeatProbability, error);
    if (key == "reorder") return realIn(key, value, 0.0, 1.0, f.reorderProbability, error);
    if (key == "short") return realIn(key, value, 0.0, 1.0, f.shortProbability, error);
    if (key == "shortlen") return intIn(key, value, 0, 63, f.shortLength, error);
    if (key == "silent") {
        const std::size_t dash = value.find('-');
        double from = 0.0, to = 0.0;
        if (dash == std::string::npos || !toDouble(value.substr(0, dash), from) ||
            !toDouble(value.substr(dash + 1), to) || from < 0.0 || to < from)
            return fail(error, "sim option silent: expected FROM-TO in ms, got '" + value + "'");
        f.silentFromMs = from;
        f.silentToMs = to;
        return true;
    }
    if (key == "unplug") return realIn(key, value, 0.0, 1e12, f.unplugAtMs, error);
    if (key == "replug") return realIn(key, value, 0.0, 1e12, f.replugAtMs, error);
    return fail(error, "unknown sim option '" + key + "'");
}

} // namespace

bool parseSimOptionString(const std::string& text, SimOptions& options, std::string& scenario,
                          std::string* error)
{
    std::string rest = text;
    // The length test comes first so that rest[3] is read when a fourth character exists. A name
    // such as "simple" is not cut and stays a scenario name.
    if (rest.compare(0, 3, "sim") == 0 && (rest.size() == 3 || rest[3] == ':')) {
        rest = rest.size() == 3 ? std::string() : rest.substr(4);
    }
    std::size_t pos = 0;
    bool first = true;
    scenario.clear();
    // The <= gives empty text one pass, with an empty item as the scenario. The last item sets pos
    // to size + 1, which ends the loop.
    while (pos <= rest.size()) {
        std::size_t comma = rest.find(',', pos);
        if (comma == std::string::npos) comma = rest.size();
        const std::string item = rest.substr(pos, comma - pos);
        const std::size_t eq = item.find('=');
        // Just the first item may lack '='. In "sim:seed=7" it is a key already, so the scenario
        // stays empty and becomes "idle" below; a scenario path containing '=' or ',' cannot be
        // given.
        if (first && eq == std::string::npos) {
            scenario = item;
        } else if (!item.empty()) {
            if (eq == std::string::npos) return fail(error, "sim option '" + item + "' needs key=value");
            if (!applyKey(item.substr(0, eq), item.substr(eq + 1), options, error)) return false;
        }
        first = false;
        pos = comma + 1;
    }
    // Checked after the loop because the two keys may come in either order. Negative means not
    // set, and equal times are accepted.
    if (options.faults.replugAtMs >= 0.0 && options.faults.unplugAtMs >= 0.0 &&
        options.faults.replugAtMs < options.faults.unplugAtMs)
        return fail(error, "sim option replug: must not come before unplug");
    if (scenario.empty()) scenario = "idle";
    return true;
}

// The defaults in brackets repeat the initialisers of SimOptions and SimFaults, and the ranges
// repeat applyKey, so a change there must be copied here by hand.
const char* simOptionHelp()
{
    return "  x=N, y=N          sensor lines per axis, 14..64 (40, 30)\n"
           "  seed=N            seed of noise, offsets and faults (1)\n"
           "  noise=S           Gaussian noise sigma (0.0002)\n"
           "  offsets=A         per-line offsets, uniform in +-A (0.01)\n"
           "  drift=D           steepest slope of the slow common drift, per second (0.00005)\n"
           "  lift=L, dip=D     edge lift and grid dip of a strength-1 finger (0.02, 0.02)\n"
           "  width=W           finger bump sigma in lines (1)\n"
           "  rate=R            edge profile pairs per second (100)\n"
           "  gridrate=R        grid rows and columns per second (200)\n"
           "  divisor=N         scale divisor in word 0, 1..65535 (32768)\n"
           "  edgeprescale=N, centreprescale=N   echoed before the first output report (2, 1)\n"
           "  offx, offy, scalex, scaley, scale, rotate=0..3, mirrorx=0|1, mirrory=0|1, slant,\n"
           "  mount=identity    mounting from screen to foil (default: the scenario's, else identity)\n"
           "  drop=P, repeat=P, reorder=P   fragment fault probabilities\n"
           "  short=P, shortlen=N           reports cut to N bytes (32) with probability P\n"
           "  silent=FROM-TO    no reports in that scenario time span (ms)\n"
           "  unplug=MS, replug=MS          board unplugged and plugged back in (ms)\n";
}

} // namespace qr7sim
