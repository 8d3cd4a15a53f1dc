// The settings file on real files: the first start, old and hand-edited files, the round trip
// of every owner, the triggers, and files that cannot be written.
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/debug.h>

#include "SettingsTestSupport.h"
#include "SyscallTrap.h"

namespace {

namespace fs = std::filesystem;
using settingstest::entries;
using settingstest::readText;
using settingstest::valueOf;
using settingstest::writeText;
using Entries = std::vector<std::pair<std::string, std::string>>;

// Runs SettingsFile against real files in the fixture's private working directory. Values are put
// into the owners or into the file, a load, save or trigger moves them across, and both sides are
// then compared. Two parameter tables cover hand-edited files and files that cannot be written.
// The owners are shared by pointer, so a load shows up directly in the fixture's members. Several
// results depend on whether the file exists before a save, because the calibration window then
// writes its own values instead of its file defaults.
class SettingsFileTest : public settingstest::SettingsFixture {};

// What a save into an empty folder writes with every owner at its defaults, in file order.
const Entries kFirstStart = {
    {"EdgePreScale", "2"}, {"EdgeGain", "20"}, {"EdgeGainX", "15"}, {"EdgeThreshold", "10"},
    {"CentrePreScale", "1"}, {"CentreGain", "50"}, {"CentreGainX", "15"}, {"DampCentre", "80"},
    {"DampRadius", "75"}, {"DampAngle", "75"}, {"Pointer", "0"}, {"Show", "0"},
    {"Calib_Ref_TL_SA", "0"}, {"Calib_Ref_TL_SB", "0"}, {"Calib_Ref_TL_SX", "0"}, {"Calib_Ref_TL_SY", "0"},
    {"Calib_Ref_TR_SA", "0"}, {"Calib_Ref_TR_SB", "0"}, {"Calib_Ref_TR_SX", "0"}, {"Calib_Ref_TR_SY", "0"},
    {"Calib_Ref_BL_SA", "0"}, {"Calib_Ref_BL_SB", "0"}, {"Calib_Ref_BL_SX", "0"}, {"Calib_Ref_BL_SY", "0"},
    {"TopSlider", "0"}, {"BottomSlider", "100"}, {"LeftSlider", "0"}, {"RightSlider", "100"},
    {"WidthLimit", "10"}, {"HeightLimit", "10"},
    {"Edge_LowX", "0.05"}, {"Edge_HighX", "0.95"}, {"Edge_LowY", "0.05"}, {"Edge_HighY", "0.95"},
    {"Edge_Scale", "1.5"}, {"Edge_Gain", "0"},
    {"JitterBoundary", "8"}, {"JitterDelay", "15"},
    {"Win7Touch", "1"}, {"Mouse", "0"}, {"Custom", "0"}, {"Disable2ndWin7", "0"}, {"DisableDragWin7", "0"},
    {"Orientation", "0"}, {"Graph_Value", "0"}, {"DisableSecondTouchJitter", "0"}, {"Monitor", ""},
};

TEST_F(SettingsFileTest, FirstStartCreatesTheFileWithEveryKeyInOrder)
{
    SettingsFile settings(owners);
    ASSERT_FALSE(settings.exists());
    // With no file in the folder, the first refresh saves the owners' values instead of loading.
    settings.firstRefresh();
    ASSERT_TRUE(fs::exists(file()));
    EXPECT_EQ(entries(file()), kFirstStart);
    EXPECT_TRUE(errors.empty());
    // The file says 10 and 10; the calibration window keeps 20 and 20 until the next load.
    EXPECT_EQ(window.widthLimit(), 20);
    EXPECT_EQ(window.heightLimit(), 20);
    // Only this load brings the 10 and 10 from the file into the window's limits, so the same
    // window reports different limits before and after it.
    settings.load();
    EXPECT_EQ(window.widthLimit(), 10);
    EXPECT_EQ(window.heightLimit(), 10);
}

TEST_F(SettingsFileTest, LoadWithoutAFileChangesNothing)
{
    // Both values differ from the defaults, so a load that reset the owners when it found no file
    // would be noticed.
    global().setMode(0x0FF);
    panel.sensitivity.Set(33);
    SettingsFile(owners).load();
    EXPECT_FALSE(fs::exists(file()));
    EXPECT_EQ(global().mode(), 0x0FF);
    EXPECT_EQ(panel.sensitivity.Get(), 33);
    EXPECT_EQ(calibration.state(), 0);  // not marked as loaded
}

// Old and hand-edited files: each holds a few entries; the check looks at the owners after the
// load.
struct OldFileCase {
    const char* name;
    // The text is the whole content of the file; keys it lacks are part of what a case checks.
    const char* text;
    std::function<void(SettingsFileTest&)> check;
};

// The five bits the file carries, and the rest of the mode word, which a load leaves alone.
constexpr int32_t kFiveBits = 0x001 | 0x002 | 0x008 | 0x010 | 0x040;
// This leaves 0x1FF & ~0x5B = 0x1A4, that is the bits 0x004, 0x020, 0x080 and 0x100.
constexpr int32_t kOtherBits = 0x1FF & ~kFiveBits;

void PrintTo(const OldFileCase& c, std::ostream* os) { *os << c.name; }

class OldFiles : public SettingsFileTest, public ::testing::WithParamInterface<OldFileCase> {};

TEST_P(OldFiles, LoadAsTheOwnersRead)
{
    // Every mode bit set beforehand, also the two that no key carries.
    global().setMode(0x1FF);
    writeText(file(), GetParam().text);
    SettingsFile(owners).load();
    // The check gets the running fixture, so it sees the owners exactly as the load left them.
    GetParam().check(*this);
}

// The table is built before a test object exists, so the lambdas capture nothing and take the
// fixture as an argument. Mode keys behave differently from the others: a missing or unparsable
// mode key clears its bit, while other owners keep the value they had.
const OldFileCase kOldFiles[] = {
    {"OnlyOrientation", "Orientation=2\n",
     [](SettingsFileTest& t) {
         // All five mode bits cleared, the others left alone; every other owner at its default.
         EXPECT_EQ(t.global().mode(), 0x1FF & ~kFiveBits);
         EXPECT_EQ(t.panel.orientation, 2);
         EXPECT_EQ(t.panel.threshold.Get(), 10);
         EXPECT_EQ(t.panel.sensitivity.Get(), 20);
         EXPECT_EQ(t.config.EdgePreScale(), 2);
         // A missing key keeps the window's own 20; the 10 seen in a newly created file does not
         // apply to a load.
         EXPECT_EQ(t.window.widthLimit(), 20);
         EXPECT_EQ(t.window.slider(XCalibFrameCore::Right).Get(), 100);
         EXPECT_EQ(t.stretch().gainTop, 1.5);
         EXPECT_EQ(t.jitter1.Delay(), 15);
         EXPECT_EQ(t.global().jitterBoundary(), 8);
         EXPECT_EQ(t.calibration.state(), 1);  // marked as loaded even with nothing in it
     }},
    {"Win7TouchAndMouse", "Win7Touch=1\nMouse=1\n",
     [](SettingsFileTest& t) { EXPECT_EQ(t.global().mode(), kOtherBits | 0x001 | 0x002); }},
    {"AnyNonZeroSetsABit", "Custom=-3\nDisableDragWin7=7\nMouse=0\n",
     [](SettingsFileTest& t) { EXPECT_EQ(t.global().mode(), kOtherBits | 0x008 | 0x040); }},
    {"UnparsableModeKeyClearsItsBit", "Win7Touch=yes\nMouse=1\n",
     [](SettingsFileTest& t) { EXPECT_EQ(t.global().mode(), kOtherBits | 0x002); }},
    {"GraphValueSwitchesOn", "Graph_Value=1\n",
     [](SettingsFileTest& t) { EXPECT_TRUE(t.panel.graphValue); }},
    {"SensitivityAboveItsRange", "EdgeGain=80\n",
     [](SettingsFileTest& t) { EXPECT_EQ(t.panel.sensitivity.Get(), 50); }},
    {"EdgePreScaleAboveItsRange", "EdgePreScale=20\n",
     [](SettingsFileTest& t) {
         // The board is sent what the slider holds.
         t.processing.ConnectPreScales(&t.config.EdgePreScaleSlider(), &t.config.CentrePreScaleSlider());
         // The processing is given pointers to the sliders, so it sees the 20 from the file
         // already clamped to the slider's maximum of 15.
         EXPECT_EQ(t.processing.EdgePreScale(), 15);
     }},
    {"ThresholdIsEdgeThreshold", "EdgeThreshold=25\nEdgeGain=30\n",
     [](SettingsFileTest& t) {
         // 25 and 30 lie inside the panel's ranges and differ from its starting 10 and 20, so
         // mixing up the two keys would fail here.
         EXPECT_EQ(t.panel.threshold.Get(), 25);
         EXPECT_EQ(t.panel.sensitivity.Get(), 30);
         // The dialog's own sliders of the same names are not the stored ones.
         EXPECT_EQ(t.config.EdgeThresholdSlider().Get(), 20);
         EXPECT_EQ(t.config.EdgeGainSlider().Get(), 50);
     }},
    {"MissingTrSb",
     "Calib_Ref_TL_SA=0.1\nCalib_Ref_TL_SB=0.2\nCalib_Ref_TL_SX=0.3\nCalib_Ref_TL_SY=0.4\n"
     "Calib_Ref_TR_SA=0.9\nCalib_Ref_TR_SX=0.9\nCalib_Ref_TR_SY=0.1\n"
     "Calib_Ref_BL_SA=0.15\nCalib_Ref_BL_SB=0.85\nCalib_Ref_BL_SX=0.1\nCalib_Ref_BL_SY=0.9\n",
     [](SettingsFileTest& t) {
         // Points 0, 1 and 2 stand for TL, TR and BL. Each point is taken whole or not at all: TR
         // has three of its four keys and stays at zero, while the complete points on either side
         // of it are loaded.
         const CalibrationPoint& tl = t.calibration.point(0);
         const CalibrationPoint& tr = t.calibration.point(1);
         const CalibrationPoint& bl = t.calibration.point(2);
         EXPECT_EQ(tl.SA, 0.1f);
         EXPECT_EQ(tl.SY, 0.4f);
         EXPECT_EQ(tr.SA, 0.0f);  // kept: the point lacks one of its four keys
         EXPECT_EQ(tr.SX, 0.0f);
         EXPECT_EQ(bl.SB, 0.85f);
         EXPECT_EQ(bl.SY, 0.9f);
     }},
    {"EdgeScaleGoesToAllFourSides", "Edge_Scale=2.25\nEdge_Gain=1\nEdge_LowX=0.1\n",
     [](SettingsFileTest& t) {
         // The file has a single scale for the edges, and a load copies it to each of the four
         // gains.
         EXPECT_EQ(t.stretch().gainLeft, 2.25);
         EXPECT_EQ(t.stretch().gainRight, 2.25);
         EXPECT_EQ(t.stretch().gainTop, 2.25);
         EXPECT_EQ(t.stretch().gainBottom, 2.25);
         EXPECT_EQ(t.stretch().enabled, 1);
         EXPECT_EQ(t.stretch().lowX, 0.1);
     }},
    {"BothFiltersReadTheJitterKeys", "JitterBoundary=5\nJitterDelay=-1\n",
     [](SettingsFileTest& t) {
         EXPECT_EQ(t.jitter1.Boundary(), 5);
         EXPECT_EQ(t.jitter2.Boundary(), 5);
         // The delay is taken as it stands, even when negative; it is not brought into a range
         // like a slider's value.
         EXPECT_EQ(t.jitter1.Delay(), -1);
         EXPECT_EQ(t.jitter2.Delay(), -1);
         // The boundary also reaches the global data, from which a later save takes it.
         EXPECT_EQ(t.global().jitterBoundary(), 5);
     }},
    {"ValuesThatDoNotParseKeepTheOwnersValues",
     "EdgeGain=fast\nEdge_LowX=0,1\nEdge_HighX=0.9.5\nJitterDelay=\nTopSlider=1O\nGraph_Value=on\n"
     "DisableSecondTouchJitter=x\nOrientation=two\nCalib_Ref_TL_SA=?\nCalib_Ref_TL_SB=0.2\n"
     "Calib_Ref_TL_SX=0.3\nCalib_Ref_TL_SY=0.4\n",
     [](SettingsFileTest& t) {
         EXPECT_EQ(t.panel.sensitivity.Get(), 20);
         // A decimal comma does not count as a number, and neither does a valid beginning with
         // text after it, as in 0.9.5; the value is not cut short at the first bad character.
         EXPECT_EQ(t.stretch().lowX, Edge_Stretch::kLowDefault);
         EXPECT_EQ(t.stretch().highX, Edge_Stretch::kHighDefault);
         EXPECT_EQ(t.jitter1.Delay(), 15);
         EXPECT_EQ(t.window.slider(XCalibFrameCore::Top).Get(), 0);
         EXPECT_FALSE(t.panel.graphValue);
         EXPECT_FALSE(t.processing.DisableSecondTouchJitter());
         EXPECT_EQ(t.panel.orientation, 0);
         EXPECT_EQ(t.calibration.point(0).SB, 0.0f);  // TL's SA did not parse: TL kept whole
     }},
    {"SectionsAndStrangeLinesAreNotRootKeys",
     "; comment\n\n  EdgeGain = 30  \n[Other]\nEdgeThreshold=30\nEdgeGainX\n",
     [](SettingsFileTest& t) {
         // Spaces around the key and the value do not belong to either.
         EXPECT_EQ(t.panel.sensitivity.Get(), 30);
         EXPECT_EQ(t.panel.threshold.Get(), 10);  // in a group: not one of ours
         // The line has no equals sign and also stands inside the group, so it gives no root entry
         // and the slider keeps 15.
         EXPECT_EQ(t.config.EdgeGainXSlider().Get(), 15);
     }},
    {"CarriageReturnLineEnds", "EdgeGain=44\r\nDisableSecondTouchJitter=1\r\nEdge_LowY=0.125\r\n",
     [](SettingsFileTest& t) {
         // The carriage return belongs to the line end; it must not reach the value or stop the
         // number from parsing.
         EXPECT_EQ(t.panel.sensitivity.Get(), 44);
         EXPECT_TRUE(t.processing.DisableSecondTouchJitter());
         EXPECT_EQ(t.stretch().lowY, 0.125);
     }},
};

// Each row becomes a test of its own, named after the row, and gets a new fixture and folder.
INSTANTIATE_TEST_SUITE_P(Cases, OldFiles, ::testing::ValuesIn(kOldFiles),
                         [](const ::testing::TestParamInfo<OldFileCase>& i) { return i.param.name; });

TEST_F(SettingsFileTest, EveryOwnersValuesSurviveASaveAndALoad)
{
    SettingsFile settings(owners);
    settings.firstRefresh();  // creates the file, so the next save writes the window's own values

    config.EdgePreScaleSlider().Set(7);
    config.EdgeGainXSlider().Set(12);
    config.CentrePreScaleSlider().Set(9);
    config.CentreGainSlider().Set(61);
    config.CentreGainXSlider().Set(3);
    config.DampCentreSlider().Set(11);
    config.DampRadiusSlider().Set(22);
    config.DampAngleSlider().Set(33);
    config.PointerChoice().Set(1);
    config.ShowChoice().Set(2);
    panel.threshold.Set(17);
    panel.sensitivity.Set(37);
    panel.orientation = 3;
    panel.monitor = "HDMI-2";
    processing.SetDisableSecondTouchJitter(true);
    const float points[3][4] = {{0.125f, 0.25f, 0.1f, 0.1f}, {0.875f, 0.2f, 0.9f, 0.1f}, {0.15f, 0.8f, 0.1f, 0.9f}};
    for (int i = 0; i < 3; ++i) {
        calibration.point(i).SA = points[i][0];
        calibration.point(i).SB = points[i][1];
        calibration.point(i).SX = points[i][2];
        calibration.point(i).SY = points[i][3];
    }
    window.slider(XCalibFrameCore::Top).Set(5);
    window.slider(XCalibFrameCore::Bottom).Set(95);
    window.slider(XCalibFrameCore::Left).Set(6);
    window.slider(XCalibFrameCore::Right).Set(94);
    window.setLimits(31, 32);
    stretch().lowX = 0.0625;
    stretch().highX = 0.9375;
    stretch().lowY = 0.03125;
    stretch().highY = 0.96875;
    stretch().gainLeft = 2.5;
    stretch().enabled = 1;
    global().setJitterBoundary(6);  // a save takes the boundary from the global data
    jitter1.SetDelay(7);
    jitter2.SetDelay(9);  // the second write wins
    global().setMode(Global_Data::Mouse | Global_Data::Disable2ndWin7 | Global_Data::OptionsOpened);
    ASSERT_TRUE(settings.save());
    EXPECT_EQ(jitter1.Boundary(), 6);

    // Everything back to its defaults, then load.
    ConfigFrameCore fresh;
    settings.owners().config = &fresh;
    panel = DualPageValues();
    processing.SetDisableSecondTouchJitter(false);
    for (int i = 0; i < 3; ++i) calibration.point(i).SA = calibration.point(i).SB = calibration.point(i).SX = calibration.point(i).SY = 0.0f;
    for (int s = 0; s < 4; ++s) window.slider(static_cast<XCalibFrameCore::Side>(s)).Set(s < 2 ? 0 : 100);
    window.setLimits(20, 20);
    stretch().resetToDefaults();
    global().resetForTest();
    jitter1.SetBoundary(8);
    jitter2.SetBoundary(8);
    jitter1.SetDelay(15);
    jitter2.SetDelay(15);

    settings.load();
    EXPECT_EQ(fresh.EdgePreScale(), 7);
    EXPECT_EQ(fresh.EdgeGainXSlider().Get(), 12);
    EXPECT_EQ(fresh.CentrePreScale(), 9);
    EXPECT_EQ(fresh.CentreGainSlider().Get(), 61);
    EXPECT_EQ(fresh.CentreGainXSlider().Get(), 3);
    EXPECT_EQ(fresh.DampCentre(), 11);
    EXPECT_EQ(fresh.DampRadius(), 22);
    EXPECT_EQ(fresh.DampAngle(), 33);
    EXPECT_EQ(fresh.PointerSelection(), 1);
    EXPECT_EQ(fresh.ShowSelection(), 2);
    EXPECT_EQ(panel.threshold.Get(), 17);
    EXPECT_EQ(panel.sensitivity.Get(), 37);
    EXPECT_EQ(panel.orientation, 3);
    EXPECT_EQ(panel.monitor, "HDMI-2");
    EXPECT_TRUE(processing.DisableSecondTouchJitter());
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(calibration.point(i).SA, points[i][0]);
        EXPECT_EQ(calibration.point(i).SB, points[i][1]);
        EXPECT_EQ(calibration.point(i).SX, points[i][2]);
        EXPECT_EQ(calibration.point(i).SY, points[i][3]);
    }
    EXPECT_EQ(calibration.state(), 1);
    EXPECT_EQ(window.slider(XCalibFrameCore::Top).Get(), 5);
    EXPECT_EQ(window.slider(XCalibFrameCore::Bottom).Get(), 95);
    EXPECT_EQ(window.slider(XCalibFrameCore::Left).Get(), 6);
    EXPECT_EQ(window.slider(XCalibFrameCore::Right).Get(), 94);
    EXPECT_EQ(window.widthLimit(), 31);
    EXPECT_EQ(window.heightLimit(), 32);
    EXPECT_EQ(stretch().lowX, 0.0625);
    EXPECT_EQ(stretch().highX, 0.9375);
    EXPECT_EQ(stretch().lowY, 0.03125);
    EXPECT_EQ(stretch().highY, 0.96875);
    EXPECT_EQ(stretch().gainBottom, 2.5);
    EXPECT_EQ(stretch().enabled, 1);
    EXPECT_EQ(jitter1.Boundary(), 6);
    EXPECT_EQ(jitter2.Boundary(), 6);
    EXPECT_EQ(jitter1.Delay(), 9);
    EXPECT_EQ(jitter2.Delay(), 9);
    EXPECT_EQ(global().jitterBoundary(), 6);
    // The five stored bits come back; the others keep what memory had (1 after the reset).
    EXPECT_EQ(global().mode(), Global_Data::Mouse | Global_Data::Disable2ndWin7);
    EXPECT_TRUE(errors.empty());
}

TEST_F(SettingsFileTest, GraphValueIsSwitchedOnByTheFileAndWrittenBackAsZero)
{
    // With Graph_Value the file can switch the display on, but a successful save clears both the
    // flag in memory and the key, so the next load leaves it off.
    writeText(file(), "Graph_Value=1\n");
    SettingsFile settings(owners);
    settings.load();
    ASSERT_TRUE(panel.graphValue);
    ASSERT_TRUE(settings.save());
    EXPECT_FALSE(panel.graphValue);
    EXPECT_EQ(valueOf(file(), "Graph_Value"), "0");
}

TEST_F(SettingsFileTest, OutOfRangeValuesAreSavedBackInRange)
{
    // A slider clamps and a choice refuses: 80 becomes 50, -4 becomes 0, and selection 9 is
    // ignored so that the starting 0 stays. The save then replaces the odd texts with what the
    // controls hold.
    writeText(file(), "EdgeGain=80\nEdgePreScale=-4\nShow=9\n");
    SettingsFile settings(owners);
    settings.load();
    ASSERT_TRUE(settings.save());
    EXPECT_EQ(valueOf(file(), "EdgeGain"), "50");
    EXPECT_EQ(valueOf(file(), "EdgePreScale"), "0");
    EXPECT_EQ(valueOf(file(), "Show"), "0");
}

TEST_F(SettingsFileTest, EntriesKeepTheirPlaceAndNewKeysAreAppended)
{
    writeText(file(), "# kept\nUnknownKey=abc\nEdgeGain=30\nOrientation=1\n");
    SettingsFile settings(owners);
    settings.load();
    panel.sensitivity.Set(31);
    ASSERT_TRUE(settings.save());
    const std::string text = readText(file());
    // A match at position 0 makes this a prefix check. It covers the comment line, which entries
    // leaves out, and the place where the first new keys go.
    EXPECT_EQ(text.rfind("# kept\nUnknownKey=abc\nEdgeGain=31\nOrientation=1\nEdgePreScale=2\nEdgeGainX=15\n", 0), 0u)
        << text;
    // Every other key once, in table order after the ones the file had.
    Entries expected = {{"UnknownKey", "abc"}, {"EdgeGain", "31"}, {"Orientation", "1"}};
    // The expected list starts with the file's three entries in their old order and then takes the
    // remaining keys from the first-start table, adjusted where the existing file makes a
    // difference.
    for (const auto& e : kFirstStart) {
        if (e.first == "EdgeGain" || e.first == "Orientation") continue;
        // The row is copied, because the shared table is constant and the second part may have to
        // change.
        auto v = e;
        // The file existed: the window writes what it holds.
        if (e.first == "WidthLimit" || e.first == "HeightLimit") v.second = "20";
        // Absent from the loaded file, so the load cleared it.
        if (e.first == "Win7Touch") v.second = "0";
        expected.push_back(v);
    }
    EXPECT_EQ(entries(file()), expected) << text;
}

// A save is cut short (a crash, a power cut: the process ends at that system call) after the
// new file's bytes are written beside the old one: the old file is still there, whole; cut
// short after the rename, the new one is. Never neither.
TEST_F(SettingsFileTest, ASaveCutShortLeavesTheOldOrTheNewFileWhole)
{
    if (qr7test::kAuditArch == 0) GTEST_SKIP() << "no system call trap on this architecture";
    struct Case {
        const char* label;
        qr7test::CutAt at;
        const char* edgeGain;  // what the file says afterwards
    };
    const Case cases[] = {
        {"after the temporary file is written, before the rename", qr7test::CutAt::Rename, "25"},
        {"after the rename, before the folder is synced", qr7test::CutAt::FolderOpen, "44"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string before = "EdgeGain=25\nDampCentre=70\nJitterDelay=9\n";
        writeText(file(), before);
        SettingsFile settings(owners);
        settings.load();
        panel.sensitivity.Set(44);
        const pid_t child = fork();
        if (child == 0) {
            if (!qr7test::cutShortAt(c.at)) _exit(3);
            settings.save();
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSYS) << "not cut short: " << status;
        ASSERT_TRUE(fs::is_regular_file(file()));
        if (c.at == qr7test::CutAt::Rename) {
            EXPECT_EQ(readText(file()), before);
        }
        EXPECT_EQ(valueOf(file(), "EdgeGain"), c.edgeGain);
        EXPECT_EQ(valueOf(file(), "DampCentre"), "70");
        // The next save goes through whatever the crash left beside the file.
        EXPECT_TRUE(settings.save());
        EXPECT_EQ(valueOf(file(), "EdgeGain"), "44");
        for (const auto& e : fs::directory_iterator(dir.path())) fs::remove(e.path());
    }
    EXPECT_TRUE(errors.empty()) << errors.front();
}

TEST_F(SettingsFileTest, FileDeletedWhileRunningIsWrittenAgainWithTheWindowDefaults)
{
    SettingsFile settings(owners);
    settings.firstRefresh();
    window.slider(XCalibFrameCore::Top).Set(12);
    window.slider(XCalibFrameCore::Right).Set(80);
    window.setLimits(25, 26);
    panel.sensitivity.Set(41);
    stretch().enabled = 1;
    // The file exists at this point, so the window writes its own 12 and 25.
    ASSERT_TRUE(settings.save());
    EXPECT_EQ(valueOf(file(), "TopSlider"), "12");
    EXPECT_EQ(valueOf(file(), "WidthLimit"), "25");

    ASSERT_TRUE(fs::remove(file()));
    // Now the file is missing, and the window's keys fall back to their file defaults: TopSlider
    // is written as 0 although memory holds 12. The other owners still write what they hold, as
    // with EdgeGain 41.
    ASSERT_TRUE(settings.save());
    Entries expected = kFirstStart;
    // Apart from the two values changed outside the window, the new file equals that of a first
    // start.
    for (auto& e : expected) {
        if (e.first == "EdgeGain") e.second = "41";
        if (e.first == "Edge_Gain") e.second = "1";
    }
    EXPECT_EQ(entries(file()), expected);
    EXPECT_EQ(window.slider(XCalibFrameCore::Top).Get(), 12);  // memory keeps its values
    EXPECT_EQ(window.widthLimit(), 25);
}

// A file that cannot be written: the old file stays byte for byte, memory is untouched, and the
// error log says so.
struct UnwritableCase {
    const char* name;
    bool fileExists;
    // The function gets both the folder and the file path, since some cases restrict the one and
    // some the other.
    std::function<void(const std::string& dir, const std::string& file)> lock;
};

void PrintTo(const UnwritableCase& c, std::ostream* os) { *os << c.name; }

class Unwritable : public SettingsFileTest, public ::testing::WithParamInterface<UnwritableCase> {};

TEST_P(Unwritable, SaveLeavesFileAndMemoryAsTheyWere)
{
    SettingsFile settings(owners);
    if (GetParam().fileExists) writeText(file(), "EdgeGain=25\nGraph_Value=1\nWin7Touch=1\n");
    GetParam().lock(dir.path(), file());
    settings.load();
    // Whatever stands under the name, the mode bits are what a readable file says, or untouched.
    EXPECT_EQ(global().mode(), 1);
    if (std::string(GetParam().name) == "NameTakenByAFolder") {
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0], "can't read settings file '" +
                                 (fs::canonical(dir.path()) / SettingsFile::kFileName).string() + "'");
    }
    errors.clear();
    panel.sensitivity.Set(44);
    panel.graphValue = true;
    const std::string before = GetParam().fileExists ? readText(file()) : "";

    EXPECT_FALSE(settings.save());
    EXPECT_FALSE(settings.menuSave());
    EXPECT_EQ(fs::is_regular_file(file()), GetParam().fileExists);
    if (GetParam().fileExists) {
        EXPECT_EQ(readText(file()), before);
    }
    EXPECT_EQ(panel.sensitivity.Get(), 44);
    EXPECT_TRUE(panel.graphValue);
    ASSERT_EQ(errors.size(), 2u);
    // The file is named by its full path, not as the working directory sees it.
    const std::string full = (fs::canonical(dir.path()) / SettingsFile::kFileName).string();
    EXPECT_EQ(errors[0].rfind("can't write settings file '" + full + "'", 0), 0u) << errors[0];

    // A load still reads the old file.
    settings.load();
    EXPECT_EQ(panel.sensitivity.Get(), GetParam().fileExists ? 25 : 44);
}

// Mode 0444 protects the file itself, while 0555 on the folder stops entries from being created or
// replaced in it. TearDown gives the owner all rights on the folder again, so it can be cleared
// away.
const UnwritableCase kUnwritable[] = {
    {"ReadOnlyFile", true, [](const std::string&, const std::string& f) { chmod(f.c_str(), 0444); }},
    {"ReadOnlyFolderWithFile", true, [](const std::string& d, const std::string&) { chmod(d.c_str(), 0555); }},
    {"ReadOnlyFolderNoFile", false, [](const std::string& d, const std::string&) { chmod(d.c_str(), 0555); }},
    {"NameTakenByAFolder", false,
     [](const std::string&, const std::string& f) { fs::create_directory(f); }},
};

INSTANTIATE_TEST_SUITE_P(Cases, Unwritable, ::testing::ValuesIn(kUnwritable),
                         [](const ::testing::TestParamInfo<UnwritableCase>& i) { return i.param.name; });

TEST_F(SettingsFileTest, TheFileLivesInTheWorkingDirectory)
{
    // The program's folder is where the test binary is; the working directory is the fixture's.
    const fs::path programFolder = fs::canonical("/proc/self/exe").parent_path();
    // The test means something only if the two folders differ. Both paths are made canonical, so a
    // symbolic link cannot make one folder look like two.
    ASSERT_NE(programFolder, fs::canonical(dir.path()));
    // The state is recorded instead of asserted, so a settings file that already lies beside the
    // test binary does not fail the test.
    const bool programFolderHadOne = fs::exists(programFolder / SettingsFile::kFileName);
    SettingsFile settings(owners);
    settings.firstRefresh();
    EXPECT_TRUE(fs::exists(file()));
    EXPECT_EQ(fs::exists(programFolder / SettingsFile::kFileName), programFolderHadOne);

    // And it is looked for there: a file in another folder is not seen.
    qr7test::TempDir other;
    writeText(other.file(SettingsFile::kFileName), "EdgeGain=45\n");
    settings.load();
    EXPECT_EQ(panel.sensitivity.Get(), 20);
    // The file name has no folder in it, so after the change of directory the same SettingsFile
    // object finds the other file and reads 45.
    ASSERT_EQ(chdir(other.path().c_str()), 0);
    settings.load();
    EXPECT_EQ(panel.sensitivity.Get(), 45);
    // Goes back while the other folder still exists, before its TempDir leaves the scope.
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
}

// The triggers that need no window.
TEST_F(SettingsFileTest, FirstRefreshLoadsAnExistingFile)
{
    writeText(file(), "EdgeGain=42\n");
    SettingsFile settings(owners);
    settings.firstRefresh();
    EXPECT_EQ(panel.sensitivity.Get(), 42);
    // The file holds one key only. Had the refresh also saved, the remaining keys would have been
    // added to it.
    EXPECT_EQ(readText(file()), "EdgeGain=42\n");  // loaded, not rewritten
}

TEST_F(SettingsFileTest, OrientationChangeSavesBeforeItLoads)
{
    SettingsFile settings(owners);
    settings.firstRefresh();
    // Changed in memory since the last save: the save-then-load keeps them.
    panel.sensitivity.Set(39);
    window.setLimits(33, 34);
    global().setModeBits(Global_Data::Custom);
    // The file still says 20 for EdgeGain. Loading first would overwrite the 39 in memory with it
    // and also lose the limits and the Custom bit; saving first makes the load read back the
    // current values.
    settings.orientationChanged();
    EXPECT_EQ(panel.sensitivity.Get(), 39);
    EXPECT_EQ(window.widthLimit(), 33);
    EXPECT_EQ(global().testModeBits(Global_Data::Custom), 1);
    EXPECT_EQ(valueOf(file(), "EdgeGain"), "39");
}

TEST_F(SettingsFileTest, FinishedCalibrationWritesThePointsClamped)
{
    SettingsFile settings(owners);
    FrameSinks sinks;
    sinks.settings = &settings;  // the frame step's sink after a capture ends
    // The save limits the points to 0 to 1: 1.25 is written as 1, -0.5 as 0, and 0.9 passes
    // unchanged.
    calibration.point(1).SA = 1.25f;
    calibration.point(1).SB = -0.5f;
    calibration.point(1).SX = 0.9f;
    // No file exists yet, and still the points come from memory; unlike the window's keys, they
    // have no separate defaults for a new file.
    sinks.settings->SaveSettings();
    EXPECT_EQ(valueOf(file(), "Calib_Ref_TR_SA"), "1");
    EXPECT_EQ(valueOf(file(), "Calib_Ref_TR_SB"), "0");
    EXPECT_EQ(valueOf(file(), "Calib_Ref_TR_SX"), "0.9");
}

TEST_F(SettingsFileTest, OwnersLeftOutKeepTheirKeysInTheFile)
{
    writeText(file(), "EdgeGain=30\nJitterDelay=4\n");
    SettingsOwners some;
    // Only this owner is set, so the save may touch just the edge keys.
    some.edgeStretch = &stretch();
    SettingsFile settings(some);
    ASSERT_TRUE(settings.save());
    EXPECT_EQ(valueOf(file(), "EdgeGain"), "30");
    EXPECT_EQ(valueOf(file(), "JitterDelay"), "4");
    EXPECT_EQ(valueOf(file(), "Edge_Scale"), "1.5");
    // A key whose owner is left out is not added with a default either; it stays absent.
    EXPECT_EQ(valueOf(file(), "Win7Touch"), "<absent>");
}

} // namespace

namespace {

// The handler is a plain function pointer and cannot capture anything, so its counter lives at
// namespace scope and is reset by the test.
int assertions = 0;
void countAssertion(const wxString&, int, const wxString&, const wxString&, const wxString&) { ++assertions; }

TEST_F(SettingsFileTest, ALineWithoutAKeyRaisesNoAssertion)
{
    // The GUI would show an assertion as a dialog at start-up.
    const wxAssertHandler_t previous = wxSetAssertHandler(countAssertion);
    assertions = 0;
    writeText(file(), "=1\nEdgeGain=30\n");
    SettingsFile settings(owners);
    settings.load();
    // EXPECT is used here because ASSERT would leave the test on a failure before the previous
    // handler is put back.
    EXPECT_TRUE(settings.save());
    wxSetAssertHandler(previous);
    EXPECT_EQ(assertions, 0);
    EXPECT_EQ(panel.sensitivity.Get(), 30);
    // The line without a key stays first, the known entry keeps its place, and the added keys
    // follow after them.
    EXPECT_EQ(readText(file()).rfind("=1\nEdgeGain=30\n", 0), 0u);
}

} // namespace
