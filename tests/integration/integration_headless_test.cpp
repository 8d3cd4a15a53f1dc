// The controller without a window, on the simulated board and a virtual clock: what a
// calibration tells the user step by step, and the command line's --record and --play; what a
// controller that was to open its window says on a Wayland desktop without XWayland.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "IntegrationHarness.h"
#include "shell/CalibrationReport.h"
#include "shell/HeadlessFrontEnd.h"

namespace {

// The harness with the headless front end's calibration report.
class ReportingHarness : public integ::Harness {
public:
    using Harness::Harness;
    void CalibrationWindowChanged() override
    {
        for (const std::string& line : report.Update(*core)) lines.push_back(line);
    }
    CalibrationReport report;
    std::vector<std::string> lines;
};

std::string FileText(const std::string& path)
{
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

const char* const kNames[4] = {"top left", "top right", "bottom left", "bottom right"};
const char* const kEdges[4] = {"top and left", "top and right", "bottom and left", "bottom and right"};

std::string Target(int t)
{
    return "calibration: target " + std::to_string(t + 1) + " of 4, " + kNames[t] + ": ";
}

TEST(HeadlessCalibrationReport, SaysWhichTargetHowFarWhenDoneAndWhere)
{
    ReportingHarness h("report");
    qr7sim::Scenario s;
    qr7sim::Scenario::builtIn("calibrate", s);
    h.Build(s, integ::SimOptions());
    h.RunUntil(static_cast<uint32_t>(s.durationMs()) + 3000);
    ASSERT_TRUE(h.core->engine().isPresent()) << "the simulated calibration did not complete";

    // The lines in order: the start, then per target where to touch, how far (at least one
    // quarter told, the percentages rising below 100), done; then where the points went.
    const std::vector<std::string>& l = h.lines;
    ASSERT_GE(l.size(), 1u + 4 * 3 + 1);
    EXPECT_EQ(l.front().rfind("calibration starts: touch the four targets in turn", 0), 0u) << l.front();
    std::size_t i = 1;
    const std::regex hold(R"(hold … (\d+) %)");
    for (int t = 0; t < 4; ++t) {
        SCOPED_TRACE(kNames[t]);
        ASSERT_LT(i, l.size());
        EXPECT_EQ(l[i++], Target(t) + "touch the screen one tenth in from the " + kEdges[t] + " edges and hold still");
        int told = 0, last = 0;
        std::smatch m;
        while (i < l.size() && l[i].rfind(Target(t) + "hold", 0) == 0) {
            const std::string rest = l[i].substr(Target(t).size());
            ASSERT_TRUE(std::regex_match(rest, m, hold)) << l[i];
            const int percent = std::stoi(m[1]);
            EXPECT_GT(percent, last);
            EXPECT_GE(percent, 25 * (told + 1));
            EXPECT_LT(percent, 100);
            last = percent;
            ++told;
            ++i;
        }
        EXPECT_GE(told, 1);
        EXPECT_LE(told, 3);
        ASSERT_LT(i, l.size());
        EXPECT_EQ(l[i++], Target(t) + "done, lift the finger");
    }
    ASSERT_EQ(i + 1, l.size()) << l.back();
    const std::string stored = std::filesystem::canonical(h.settingsPath()).string();
    EXPECT_EQ(l[i], "calibration done: the points are stored in " + stored);
    EXPECT_NE(FileText(stored).find("Calib_Ref_BL_SY="), std::string::npos);
}

TEST(HeadlessCalibrationReport, ACancelledCalibrationSaysThatNothingIsStored)
{
    ReportingHarness h("cancel");
    qr7sim::Scenario s;
    qr7sim::Scenario::builtIn("calibrate", s);
    h.Build(s, integ::SimOptions());
    // Until the first target's capture has begun, then "Cancel".
    for (int guard = 0; guard < 400 && h.lines.size() < 2; ++guard) h.RunUntil(h.Now() + 100);
    ASSERT_EQ(h.lines.size(), 2u);
    h.core->calibrationWindow().cancelPressed();
    h.RunUntil(h.Now() + 1500);
    ASSERT_FALSE(h.core->engine().isPresent());
    EXPECT_EQ(h.lines.back(), "calibration ended without new points: no calibration is stored");
}

// --record FILE writes what the board sent in the recorder's format; --play FILE feeds it back
// in place of a silent board, and the chain gives the same touches at the same moments.
TEST(HeadlessRecorder, RecordThenPlayGivesTheSameOutputs)
{
    qr7sim::Scenario s;
    qr7sim::Scenario::builtIn("hold", s);
    qr7test::TempDir dir;
    const std::string file = dir.file("case.log");

    integ::Harness live("rec");
    live.recordPath = file;
    live.Build(s, integ::SimOptions(), false);
    live.RunUntil(6000);
    live.core->reportLoop().OnStop();
    const auto size = std::filesystem::file_size(file);
    EXPECT_GT(size, 100u * 76u);
    EXPECT_EQ(size % 76u, 0u) << "whole 76-byte records only";

    qr7sim::SimOptions silent = integ::SimOptions();
    silent.faults.silentFromMs = 0.0;
    silent.faults.silentToMs = 1e9;
    integ::Harness played("play");
    played.playPath = file;
    played.Build(s, silent, false);
    played.RunUntil(6000);

    auto down = [](const integ::Harness& h) {
        std::vector<std::tuple<uint32_t, float, float>> out;
        for (const integ::OutputSample& o : h.outputs)
            if (o.touch[0].present()) out.emplace_back(o.t, o.touch[0].x.position, o.touch[0].y.position);
        return out;
    };
    const auto liveDown = down(live);
    ASSERT_GT(liveDown.size(), 100u) << "the finger held from 2 s to 5 s was not seen";
    EXPECT_EQ(down(played), liveDown);
}

// Only a session with a Wayland display and no X display gets the note: the window would run
// on XWayland, which is not there. It names the display and how to get XWayland.
TEST(NoXDisplayNotice, OnlyForAWaylandSessionWithoutXWayland)
{
    struct Case {
        const char* wayland;
        const char* x;
        bool notice;
    };
    const Case cases[] = {
        {"wayland-0", nullptr, true}, {"wayland-1", "", true},   {"wayland-0", ":0", false},
        {nullptr, ":0", false},       {nullptr, nullptr, false}, {"", nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.wayland ? c.wayland : "(unset)") + " / " + (c.x ? c.x : "(unset)"));
        const std::string notice = NoXDisplayNotice(c.wayland, c.x);
        EXPECT_EQ(!notice.empty(), c.notice);
        if (!c.notice) continue;
        EXPECT_NE(notice.find(std::string("WAYLAND_DISPLAY=") + c.wayland), std::string::npos) << notice;
        for (const char* word : {"DISPLAY is not set", "XWayland", "sway", "weston", "--headless"})
            EXPECT_NE(notice.find(word), std::string::npos) << word << " in: " << notice;
    }
}

} // namespace
