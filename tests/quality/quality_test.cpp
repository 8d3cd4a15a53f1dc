// The touch quality report: how each figure is computed (on hand-made runs), the figures of the
// fixed simulated set against the certification limits, and broken stages that must make their
// figure fail.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "QualityFigures.h"
#include "QualityReport.h"
#include "QualityRun.h"

namespace {

using namespace qr7quality;

const Figure& Get(const std::vector<Figure>& figures, const std::string& key)
{
    const Figure* f = FindFigure(figures, key);
    if (f == nullptr) {
        ADD_FAILURE() << "no figure " << key;
        static Figure none;
        return none;
    }
    return *f;
}

TEST(QualityDisplayTest, SizesFromTheCommandLine)
{
    struct Case {
        const char* text;
        bool ok;
        double widthMm, heightMm;
    };
    const Case cases[] = {
        {"21.5", true, 475.9, 267.7},
        {"21.5:16:9", true, 475.9, 267.7},
        {"24:16:10", true, 516.9, 323.1},
        {"10.1:4:3", true, 205.2, 153.9},
        {"", false, 0, 0},
        {"0", false, 0, 0},
        {"21.5:16", false, 0, 0},
        {"21.5:16:x", false, 0, 0},
        {"-3", false, 0, 0},
        {"24in", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        DisplaySize d;
        ASSERT_EQ(DisplaySize::Parse(c.text, d), c.ok);
        if (!c.ok) continue;
        EXPECT_NEAR(d.widthMm(), c.widthMm, 0.1);
        EXPECT_NEAR(d.heightMm(), c.heightMm, 0.1);
    }
}

// A hand-made run on a 1000 × 500 mm screen: every figure from known reports.
class QualityFiguresTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        display.diagonalInches = std::hypot(1000.0, 500.0) / 25.4;
        display.aspectWidth = 2.0;
        display.aspectHeight = 1.0;
    }

    Segment& Add(SegmentKind kind, double down, double lift, float x0, float y0, float x1, float y1)
    {
        Segment g;
        g.kind = kind;
        g.downMs = down;
        g.liftMs = lift;
        g.x0 = x0;
        g.y0 = y0;
        g.x1 = x1;
        g.y1 = y1;
        g.edge = x0 < kEdgeBand || x0 > 1.0f - kEdgeBand || y0 < kEdgeBand || y0 > 1.0f - kEdgeBand;
        run.plan.segments.push_back(g);
        return run.plan.segments.back();
    }
    // Reports every 5 ms in [from, to) from f(t, sample).
    template <typename F>
    void Report(double from, double to, F f)
    {
        for (double t = from; t < to; t += 5.0) {
            OutputSample s;
            s.t = t;
            f(t, s);
            run.outputs.push_back(s);
        }
    }
    static void One(OutputSample& s, float x, float y, int slot = 0)
    {
        s.present[slot] = true;
        s.x[slot] = x;
        s.y[slot] = y;
    }

    DisplaySize display;
    RunResult run;
};

TEST_F(QualityFiguresTest, EachFigureFromKnownReports)
{
    // Centre hold at (0.5, 0.5), touched down 20 ms late, reported 1 mm right for its first
    // settled half and 3 mm right for the rest; lifted 40 ms late.
    Add(SegmentKind::Hold, 1000, 2000, 0.5f, 0.5f, 0.5f, 0.5f);
    Report(1000, 2100, [](double t, OutputSample& s) {
        if (t < 1020 || t >= 2040) return;
        One(s, t < 1650 ? 0.501f : 0.503f, 0.5f, 1);
    });
    // Edge hold at (0.02, 0.5), reported 1.75 mm below.
    Add(SegmentKind::Hold, 2100, 3100, 0.02f, 0.5f, 0.02f, 0.5f);
    Report(2100, 3200, [](double t, OutputSample& s) {
        if (t >= 2110 && t < 3100) One(s, 0.02f, 0.5035f);
    });
    // A line from (0.1, 0.2) to (0.9, 0.2) in 800 ms (1000 mm/s): reported 30 ms behind and
    // 0.5 mm off the path.
    Segment& line = Add(SegmentKind::Line, 3200, 4400, 0.1f, 0.2f, 0.9f, 0.2f);
    line.moveFromMs = 3300;
    line.moveToMs = 4100;
    Report(3200, 4500, [&](double t, OutputSample& s) {
        if (t < 3200 || t >= 4400) return;
        float x, y;
        TruePosition(line, t - 30.0, x, y);
        One(s, x, y + 0.001f);
    });
    // Pairs: 30 mm reported as two, 20 mm as two, 10 mm as one.
    for (double mm : {30.0, 20.0, 10.0}) {
        const double down = run.outputs.back().t + 100;
        const float half = static_cast<float>(mm / 2000.0);
        Segment& g = Add(SegmentKind::Pair, down, down + 1000, 0.5f - half, 0.7f, 0.5f + half, 0.7f);
        g.separationMm = mm;
        Report(down, down + 1100, [&](double t, OutputSample& s) {
            if (t >= down + 1000) return;
            if (mm > 15.0) {
                One(s, 0.5f - half, 0.7f, 0);
                One(s, 0.5f + half, 0.7f, 1);
            } else {
                One(s, 0.5f, 0.7f, 0);
            }
        });
    }
    run.endMs = run.outputs.back().t + 5;

    const std::vector<Figure> f = ComputeFigures(run, display);
    // 1 mm for (1650 − 1300) / 5 = 70 reports, 3 mm for (2000 − 1650) / 5 = 70 reports.
    EXPECT_NEAR(Get(f, "accuracy_centre_median").value, 1.0, 1e-3);
    EXPECT_NEAR(Get(f, "accuracy_centre_p95").value, 3.0, 1e-3);
    EXPECT_NEAR(Get(f, "accuracy_centre_worst").value, 3.0, 1e-3);
    EXPECT_FALSE(Get(f, "accuracy_centre_p95").pass);
    EXPECT_TRUE(Get(f, "accuracy_centre_median").pass);
    EXPECT_NEAR(Get(f, "accuracy_edge_worst").value, 1.75, 1e-3);
    EXPECT_TRUE(Get(f, "accuracy_edge_worst").pass);
    // The centre hold's reports lie 1 mm either side of their mean.
    EXPECT_NEAR(Get(f, "stationary_jitter").value, 1.0, 1e-3);
    EXPECT_NEAR(Get(f, "moving_jitter").value, 0.5, 1e-3);
    EXPECT_NEAR(Get(f, "move_latency").value, 30.0, 1e-3);
    EXPECT_FALSE(Get(f, "move_latency").pass);
    EXPECT_NEAR(Get(f, "touch_down_latency").value, 20.0, 1e-9);
    EXPECT_NEAR(Get(f, "lift_latency").value, 40.0, 1e-9);
    EXPECT_NEAR(Get(f, "two_finger_separation").value, 20.0, 1e-9);
    EXPECT_FALSE(Get(f, "two_finger_separation").pass);
    // Holds: 200 reports a second.
    EXPECT_NEAR(Get(f, "report_rate").value, 200.0, 1.0);
    EXPECT_TRUE(Get(f, "report_rate").pass);
    EXPECT_FALSE(AllPass(f));

    const std::string table = Table(f, display);
    EXPECT_NE(table.find("move latency                            30.0 ms     ≤ 25 ms         FAIL"),
              std::string::npos)
        << table;
    const std::string json = Json(f, display, run);
    EXPECT_NE(json.find("{\"key\":\"report_rate\",\"name\":\"report rate\",\"unit\":\"/s\",\"value\":200,"
                        "\"limit_low\":60,\"limit_high\":250,\"pass\":true}"),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("\"pass\":false}"), std::string::npos);
}

TEST_F(QualityFiguresTest, TouchesNeverReportedFail)
{
    Add(SegmentKind::Hold, 1000, 2000, 0.5f, 0.5f, 0.5f, 0.5f);
    Add(SegmentKind::Pair, 2100, 3100, 0.4f, 0.5f, 0.6f, 0.5f).separationMm = 200.0;
    Report(1000, 3200, [](double, OutputSample&) {});
    run.endMs = 3200;
    const std::vector<Figure> f = ComputeFigures(run, display);
    for (const char* key : {"accuracy_centre_median", "accuracy_edge_worst", "stationary_jitter",
                            "touch_down_latency", "two_finger_separation", "move_latency"}) {
        SCOPED_TRACE(key);
        EXPECT_TRUE(std::isinf(Get(f, key).value));
        EXPECT_FALSE(Get(f, key).pass);
    }
    EXPECT_EQ(Get(f, "report_rate").value, 0.0);
    EXPECT_NE(Table(f, display).find("none"), std::string::npos);
    EXPECT_NE(Json(f, display, run).find("\"value\":null"), std::string::npos);
}

// The fixed set on the simulator with its default noise, after the first-start calibration.
class QualityRunTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        RunOptions o;
        run_ = new RunResult(RunPlan(o));
        figures_ = new std::vector<Figure>(ComputeFigures(*run_, o.display));
    }
    static void TearDownTestSuite()
    {
        delete run_;
        delete figures_;
    }
    static RunResult* run_;
    static std::vector<Figure>* figures_;
};
RunResult* QualityRunTest::run_ = nullptr;
std::vector<Figure>* QualityRunTest::figures_ = nullptr;

TEST_F(QualityRunTest, FiguresWithinTheCertificationLimitsWhereTheSimulatorAllows)
{
    ASSERT_TRUE(run_->calibrated);
    const std::vector<Figure>& f = *figures_;
    for (const char* key : {"accuracy_centre_median", "accuracy_edge_median", "accuracy_edge_p95",
                            "accuracy_edge_worst", "stationary_jitter", "touch_down_latency",
                            "move_latency", "report_rate"}) {
        SCOPED_TRACE(key);
        EXPECT_TRUE(Get(f, key).pass) << Get(f, key).value;
    }
    // Beyond the certification on this simulated foil (40 × 30 lines of 13 and 10 mm pitch),
    // held at what it gives today so that a worse chain shows.
    EXPECT_LE(Get(f, "accuracy_centre_worst").value, 1.5);
    EXPECT_LE(Get(f, "moving_jitter").value, 1.5);
    EXPECT_LE(Get(f, "two_finger_separation").value, 40.0);
    // Every lift is reported; a lift after a long hold is late today (a fault of its own).
    EXPECT_LE(Get(f, "lift_latency").value, 150.0);
}

TEST_F(QualityRunTest, PictureShowsEveryPartOfTheSet)
{
    const std::string svg = Svg(*run_, *figures_, DisplaySize());
    EXPECT_EQ(svg.rfind("<svg ", 0), 0u);
    EXPECT_NE(svg.find("</svg>\n"), std::string::npos);
    int lines = 0, paths = 0;
    for (std::size_t at = 0; (at = svg.find("stroke=\"#2a7\"", at)) != std::string::npos; ++at) ++lines;
    for (std::size_t at = 0; (at = svg.find("<polyline", at)) != std::string::npos; ++at) ++paths;
    EXPECT_EQ(lines, 9);  // eight true paths and the legend's
    EXPECT_EQ(paths, 8);  // a reported path for each
}

// A stage broken on purpose makes the figure that watches it fail, and leaves the others.
TEST(QualityBrokenStageTest, TheMatchingFigureFails)
{
    struct Case {
        const char* what;
        RunFaults faults;
        std::vector<const char*> fail;
        std::vector<const char*> pass;
    };
    RunFaults noCalibration;
    noCalibration.skipCalibration = true;
    RunFaults heavyTracker;
    heavyTracker.heavyTracker = true;
    const Case cases[] = {
        {"calibration skipped", noCalibration,
         {"accuracy_centre_median", "accuracy_edge_median", "accuracy_edge_worst"},
         {"stationary_jitter", "touch_down_latency", "report_rate"}},
        {"tracker smoothing too heavy", heavyTracker, {"move_latency"},
         {"accuracy_centre_median", "accuracy_edge_worst", "touch_down_latency", "report_rate"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunOptions o;
        o.faults = c.faults;
        const RunResult run = RunPlan(o);
        const std::vector<Figure> f = ComputeFigures(run, o.display);
        for (const char* key : c.fail) EXPECT_FALSE(Get(f, key).pass) << key << " " << Get(f, key).value;
        for (const char* key : c.pass) EXPECT_TRUE(Get(f, key).pass) << key << " " << Get(f, key).value;
    }
}

} // namespace
