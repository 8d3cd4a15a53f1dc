// Scenarios (built in and from text) and the option string that selects a simulated board.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "qr7sim/Scenario.h"
#include "qr7sim/SimOptions.h"

using namespace qr7sim;

namespace {

// Position and strength are compared when the finger is down; for a lifted finger the zeros are
// fillers.
struct Probe {
    double timeMs;
    int finger;
    bool down;
    float x, y, strength;
};

struct TextCase {
    const char* name;
    const char* text;
    std::vector<Probe> probes;
};

TEST(sim_ScenarioText, KeyFramesInterpolateAndLift)
{
    // Fingers are numbered 1 and 2 in the text and 0 and 1 in the probes. Between two positions
    // the values run linearly: at 50 of 100 ms, x from 0 to 1 gives 0.5 and y from 0 to 0.5 gives
    // 0.25. After the last position the finger stays there until an up line. Strength is 1 when
    // omitted and interpolates too: halfway from 0.5 to 1.5 is 1.0. Time order is kept per finger,
    // so finger 1's line at 200 may follow finger 2's at 300.
    const TextCase cases[] = {
        {"a straight move",
         "# a drag\n0 1 0.0 0.0\n100 1 1.0 0.5\n200 1 up\n",
         {{-1, 0, false, 0, 0, 0}, {0, 0, true, 0.0f, 0.0f, 1}, {50, 0, true, 0.5f, 0.25f, 1},
          {150, 0, true, 1.0f, 0.5f, 1}, {200, 0, false, 0, 0, 0}, {5000, 0, false, 0, 0, 0}}},
        {"two fingers, strength, comments and blank lines",
         "\n100 2 0.2 0.3 0.5   # light\n  \n300 2 0.4 0.3 1.5\n200 1 0.9 0.9\n",
         {{99, 1, false, 0, 0, 0}, {200, 1, true, 0.3f, 0.3f, 1.0f}, {1000, 1, true, 0.4f, 0.3f, 1.5f},
          {150, 0, false, 0, 0, 0}, {250, 0, true, 0.9f, 0.9f, 1}}},
        {"up then down again does not glide",
         "0 1 0.1 0.1\n100 1 up\n200 1 0.9 0.9\n",
         {{150, 0, false, 0, 0, 0}, {99, 0, true, 0.1f, 0.1f, 1}, {200, 0, true, 0.9f, 0.9f, 1}}},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::istringstream in(c.text);
        Scenario s;
        std::string error;
        ASSERT_TRUE(Scenario::parse(in, s, &error)) << error;
        for (const Probe& p : c.probes) {
            const FingerState f = s.finger(p.finger, p.timeMs);
            EXPECT_EQ(f.down, p.down) << "t=" << p.timeMs;
            // A lifted finger has no position to check.
            if (!p.down) continue;
            EXPECT_NEAR(f.x, p.x, 1e-6f) << "t=" << p.timeMs;
            EXPECT_NEAR(f.y, p.y, 1e-6f) << "t=" << p.timeMs;
            EXPECT_NEAR(f.strength, p.strength, 1e-6f) << "t=" << p.timeMs;
        }
    }
}

TEST(sim_ScenarioText, BadLinesAreRefusedWithTheirLineNumber)
{
    // The nan entry needs a refusal of its own, since nan makes both x < 0 and x > 1 false and
    // slips through a plain range check. In the last entry both lines belong to the same finger,
    // unlike the mixed order accepted above.
    const char* bad[] = {
        "0 3 0.5 0.5\n",          // finger 3
        "0 1 0.5\n",              // missing y
        "0 1 1.5 0.5\n",          // off the screen
        "x 1 0.5 0.5\n",          // time
        "-5 1 0.5 0.5\n",         // negative time
        "0 1 up 0.5\n",           // trailing field after up
        "0 1 0.5 0.5 1 9\n",      // too many fields
        "0 1 0.5 nan\n",          // not a number
        "100 1 0.5 0.5\n50 1 up\n", // time runs backwards
    };
    for (const char* text : bad) {
        // The comment line in front moves the faulty line off the first line of the input.
        std::istringstream in(std::string("# header\n") + text);
        Scenario s;
        std::string error;
        EXPECT_FALSE(Scenario::parse(in, s, &error)) << text;
        EXPECT_NE(error.find("line "), std::string::npos) << error;
    }
    std::string error;
    Scenario s;
    // A file that cannot be opened has no line to name, so some message is enough.
    EXPECT_FALSE(Scenario::load("/nonexistent/qr7-scenario.txt", s, &error));
    EXPECT_FALSE(error.empty());
}

TEST(sim_ScenarioBuiltIn, EveryNamedScenarioExistsAndTouchesWhereItShould)
{
    struct Case {
        const char* name;
        int fingers; // most fingers down at once
    };
    const Case cases[] = {{"idle", 0}, {"tap", 1}, {"hold", 1}, {"drag", 1}, {"circle", 1},
                          {"pinch", 2}, {"rotate", 2}, {"calibrate", 1}, {"calibrate-draw", 1}};
    std::istringstream names(Scenario::builtInNames());
    int listed = 0;
    for (std::string n; names >> n;) ++listed;
    // Comparing the counts makes the test fail when a scenario is added to the list without a row
    // in this table.
    EXPECT_EQ(listed, static_cast<int>(sizeof cases / sizeof cases[0]));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario s;
        ASSERT_TRUE(Scenario::builtIn(c.name, s));
        int most = 0;
        // Sampling every 10 ms to a little past the end covers the whole scenario, including the
        // time after the last lift.
        for (double t = 0.0; t <= s.durationMs() + 100.0; t += 10.0) {
            int down = 0;
            for (int f = 0; f < 2; ++f) {
                const FingerState st = s.finger(f, t);
                if (!st.down) continue;
                ++down;
                EXPECT_GE(st.x, 0.0f);
                EXPECT_LE(st.x, 1.0f);
                EXPECT_GE(st.y, 0.0f);
                EXPECT_LE(st.y, 1.0f);
                EXPECT_GE(t, 1500.0) << "a finger during the controller's baseline warm-up";
            }
            // The fingers are counted per moment, so two fingers that touch one after the other
            // still give 1.
            most = std::max(most, down);
        }
        EXPECT_EQ(most, c.fingers);
        EXPECT_FALSE(s.finger(0, s.durationMs() + 1.0).down) << "every scenario ends lifted";
    }
    Scenario s;
    EXPECT_FALSE(Scenario::builtIn("nope", s));
}

// The calibration targets, each held still long enough for the capture (91 steady frames and
// 100 touch samples per axis) and lifted in between, after the quiet start the noise
// statistics need; under the scenario's mounting no target sits in the foil's origin corner
// and each is more than 0.1 away from the previous one.
TEST(sim_ScenarioBuiltIn, CalibrateHoldsEachTargetStill)
{
    Scenario s;
    ASSERT_TRUE(Scenario::builtIn("calibrate", s));
    // This scenario brings its own mounting, which is needed below to find where each target falls
    // on the foil.
    ASSERT_TRUE(s.hasMounting());
    const float targets[4][2] = {{0.1f, 0.1f}, {0.9f, 0.1f}, {0.1f, 0.9f}, {0.9f, 0.9f}};
    for (double t = 0.0; t < 7000.0; t += 10.0) EXPECT_FALSE(s.finger(0, t).down);
    double t = 7000.0;
    // Starting outside the foil lets the first target pass the distance check, as it has no
    // predecessor.
    float prevFoil[2] = {-1.0f, -1.0f};
    for (const auto& target : targets) {
        while (!s.finger(0, t).down) t += 10.0;
        const double start = t;
        // The finger is followed in 10 ms steps until it lifts, and its position must equal the
        // target at each step, so a slow drift would fail.
        while (s.finger(0, t).down) {
            const FingerState f = s.finger(0, t);
            EXPECT_FLOAT_EQ(f.x, target[0]);
            EXPECT_FLOAT_EQ(f.y, target[1]);
            t += 10.0;
        }
        EXPECT_GE(t - start, 3000.0);
        // The moment of the lift is kept, because t now runs ahead to the next touch to measure
        // the pause. After the last target it runs past the end of the scenario instead, and the
        // pause check is skipped.
        const double lifted = t;
        while (t < s.durationMs() + 1.0 && !s.finger(0, t).down) t += 10.0;
        if (t < s.durationMs()) { EXPECT_GE(t - lifted, 500.0); }
        // Going back to the lift lets the next round search for its touch from there.
        t = lifted;
        float fx = 0.0f, fy = 0.0f;
        s.mounting().screenToFoil(target[0], target[1], fx, fy);
        EXPECT_FALSE(fx <= 0.1f && fy <= 0.1f) << "origin corner";
        // A move of more than 0.1 along one axis is enough.
        EXPECT_TRUE(std::fabs(fx - prevFoil[0]) > 0.1f || std::fabs(fy - prevFoil[1]) > 0.1f);
        prevFoil[0] = fx;
        prevFoil[1] = fy;
    }
}

struct OptionCase {
    const char* text;
    bool ok;
    const char* scenario;
};

TEST(sim_OptionString, ParsesScenarioAndKeys)
{
    // The prefix is optional and an empty name means "idle". The scenario runs up to the first
    // comma, so a path may contain spaces. Among the refused strings, 13 and 65 lie just outside
    // the line counts 14 and 64 that the next test accepts, and 65536 no longer fits the 16-bit
    // divisor word. A span may not end before it starts, a replug may not come before its unplug,
    // and a number must fill its whole field, so 20abc is not read as 20.
    const OptionCase cases[] = {
        {"sim", true, "idle"},
        {"sim:", true, "idle"},
        {"sim:drag", true, "drag"},
        {"drag,seed=4", true, "drag"},
        {"sim:/tmp/my scenario.txt,x=20", true, "/tmp/my scenario.txt"},
        {"sim:hold,x=13", false, ""},
        {"sim:hold,x=65", false, ""},
        {"sim:hold,noise=-1", false, ""},
        {"sim:hold,drop=1.5", false, ""},
        {"sim:hold,rate=0", false, ""},
        {"sim:hold,divisor=65536", false, ""},
        {"sim:hold,rotate=4", false, ""},
        {"sim:hold,silent=500-100", false, ""},
        {"sim:hold,unplug=500,replug=100", false, ""},
        {"sim:hold,seed", false, ""},
        {"sim:hold,color=red", false, ""},
        {"sim:hold,x=20abc", false, ""},
    };
    for (const OptionCase& c : cases) {
        // New options and strings per case keep an error text from one case from satisfying the
        // check of the next.
        SimOptions o;
        std::string scenario, error;
        EXPECT_EQ(parseSimOptionString(c.text, o, scenario, &error), c.ok) << c.text << ": " << error;
        if (c.ok) { EXPECT_EQ(scenario, c.scenario); }
        else { EXPECT_FALSE(error.empty()) << c.text; }
    }
}

TEST(sim_OptionString, EveryKeyReachesItsField)
{
    SimOptions o;
    std::string scenario, error;
    // The pieces are joined by the compiler into one string, so a piece followed by another has to
    // end in its comma. Related keys get different values, such as 0.1, 0.2, 0.3 and 0.4 for the
    // four faults, so that two swapped fields would show.
    ASSERT_TRUE(parseSimOptionString(
        "sim:circle,x=64,y=14,seed=99,noise=0.0005,offsets=0.002,drift=0.0001,lift=0.03,dip=0.01,"
        "width=1.5,rate=50,gridrate=0,divisor=1000,edgeprescale=3,centreprescale=4,offx=0.02,"
        "offy=-0.03,scale=0.9,rotate=2,mirrorx=1,mirrory=0,slant=0.05,drop=0.1,repeat=0.2,"
        "reorder=0.3,short=0.4,shortlen=12,silent=100-200,unplug=300,replug=400",
        o, scenario, &error))
        << error;
    EXPECT_EQ(o.linesX, 64);
    EXPECT_EQ(o.linesY, 14);
    EXPECT_EQ(o.seed, 99u);
    EXPECT_FLOAT_EQ(o.noiseSigma, 0.0005f);
    EXPECT_FLOAT_EQ(o.lineOffsetAmplitude, 0.002f);
    EXPECT_FLOAT_EQ(o.driftPerSecond, 0.0001f);
    EXPECT_FLOAT_EQ(o.edgeLift, 0.03f);
    EXPECT_FLOAT_EQ(o.gridDip, 0.01f);
    EXPECT_FLOAT_EQ(o.bumpSigmaLines, 1.5f);
    EXPECT_DOUBLE_EQ(o.frameRate, 50.0);
    EXPECT_DOUBLE_EQ(o.gridLineRate, 0.0);
    EXPECT_EQ(o.scaleDivisor, 1000);
    EXPECT_EQ(o.edgePreScale, 3);
    EXPECT_EQ(o.centrePreScale, 4);
    // The flag is set along with the mounting fields, so a mounting from the option string can be
    // told from the default one.
    EXPECT_TRUE(o.mountingGiven);
    EXPECT_FLOAT_EQ(o.mounting.offsetX, 0.02f);
    EXPECT_FLOAT_EQ(o.mounting.offsetY, -0.03f);
    // The single scale key sets both axes.
    EXPECT_FLOAT_EQ(o.mounting.scaleX, 0.9f);
    EXPECT_FLOAT_EQ(o.mounting.scaleY, 0.9f);
    EXPECT_EQ(o.mounting.quarterTurns, 2);
    EXPECT_TRUE(o.mounting.mirrorX);
    EXPECT_FALSE(o.mounting.mirrorY);
    EXPECT_FLOAT_EQ(o.mounting.slant, 0.05f);
    EXPECT_DOUBLE_EQ(o.faults.dropProbability, 0.1);
    EXPECT_DOUBLE_EQ(o.faults.repeatProbability, 0.2);
    EXPECT_DOUBLE_EQ(o.faults.reorderProbability, 0.3);
    EXPECT_DOUBLE_EQ(o.faults.shortProbability, 0.4);
    EXPECT_EQ(o.faults.shortLength, 12);
    // The one silent key fills two fields, split at the dash.
    EXPECT_DOUBLE_EQ(o.faults.silentFromMs, 100.0);
    EXPECT_DOUBLE_EQ(o.faults.silentToMs, 200.0);
    EXPECT_DOUBLE_EQ(o.faults.unplugAtMs, 300.0);
    EXPECT_DOUBLE_EQ(o.faults.replugAtMs, 400.0);
}

} // namespace
