// The configuration values: ranges and initial values, the readers, and the twelve-key hooks.
#include <cmath>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "SettingsTestSupport.h"
#include "settings/SettingsObject.h"

namespace {

using settingstest::entries;
using settingstest::writeText;

// Checks the configuration dialog's values alone, without the other owners of the settings file.
// The first tests read the starting state and the pure functions of a ConfigFrameCore built in
// place. The hook tests then go through a real file: text is written to a temporary path, a
// SettingsObject is built on it, and load spreads the keys over the dialog and two sliders passed
// in from the main panel. Saving goes the other way and needs a flush before the file is read
// back. The last test leaves the dialog out and writes to a protected file through the settings
// object.
struct SliderCase {
    const char* name;
    std::function<SliderValue&(ConfigFrameCore&)> slider;
    int32_t min, max, initial;
};

TEST(ConfigValues, SlidersStartWithTheirRangesAndValues)
{
    // The lambdas spell out their reference return type because a deduced one would drop the
    // reference and hand back a copy of the slider.
    const SliderCase cases[] = {
        {"Edge PreScale", [](ConfigFrameCore& c) -> SliderValue& { return c.EdgePreScaleSlider(); }, 0, 15, 2},
        {"Edge Gain", [](ConfigFrameCore& c) -> SliderValue& { return c.EdgeGainSlider(); }, 1, 100, 50},
        {"Edge GainX", [](ConfigFrameCore& c) -> SliderValue& { return c.EdgeGainXSlider(); }, 0, 30, 15},
        {"Edge Threshold", [](ConfigFrameCore& c) -> SliderValue& { return c.EdgeThresholdSlider(); }, 1, 100, 20},
        {"Centre PreScale", [](ConfigFrameCore& c) -> SliderValue& { return c.CentrePreScaleSlider(); }, 0, 15, 1},
        {"Centre Gain", [](ConfigFrameCore& c) -> SliderValue& { return c.CentreGainSlider(); }, 1, 100, 50},
        {"Centre GainX", [](ConfigFrameCore& c) -> SliderValue& { return c.CentreGainXSlider(); }, 0, 30, 15},
        {"Damp Centre", [](ConfigFrameCore& c) -> SliderValue& { return c.DampCentreSlider(); }, 0, 99, 80},
        {"Damp Radius", [](ConfigFrameCore& c) -> SliderValue& { return c.DampRadiusSlider(); }, 0, 99, 75},
        {"Damp Angle", [](ConfigFrameCore& c) -> SliderValue& { return c.DampAngleSlider(); }, 0, 99, 75},
    };
    // One object serves all rows, since the loop only reads and no row can disturb the next.
    ConfigFrameCore config;
    for (const SliderCase& c : cases) {
        SCOPED_TRACE(c.name);
        SliderValue& s = c.slider(config);
        EXPECT_EQ(s.Min(), c.min);
        EXPECT_EQ(s.Max(), c.max);
        EXPECT_EQ(s.Get(), c.initial);
    }
    // Two and three choices mean that the valid selections run from 0 to 1 and from 0 to 2.
    EXPECT_EQ(config.PointerChoice().Count(), 2);
    EXPECT_EQ(config.PointerSelection(), 0);
    EXPECT_EQ(config.ShowChoice().Count(), 3);
    EXPECT_EQ(config.ShowSelection(), 0);
    // This is the placeholder shown until SetRate is called for the first time.
    EXPECT_EQ(config.RateText(), "####");
    // Without a settings file the board receives pre-scale settings 2 and 1.
    EXPECT_EQ(config.EdgePreScale(), 2);
    EXPECT_EQ(config.CentrePreScale(), 1);
}

TEST(ConfigValues, EdgeGainIsTwoToGainXTimesSensitivityPercentInFloat)
{
    // The expected value is 2^gainX * sensitivity / 100. With gainX 10 and sensitivity 33 that is
    // 1024 * 0.33 = 337.92; with gainX 0 the power is 1 and only the percentage is left.
    struct Case {
        int32_t gainX, sensitivity;
        float expected;
    } cases[] = {
        {15, 20, 32768.0f * 0.2f},  // 6553.6
        {0, 50, 0.5f},
        {30, 2, 1073741824.0f * 0.02f},
        {10, 33, 337.92f},
    };
    ConfigFrameCore config;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "gainX " << c.gainX << " s " << c.sensitivity);
        config.EdgeGainXSlider().Set(c.gainX);
        const float gain = config.EdgeGain(c.sensitivity);
        EXPECT_FLOAT_EQ(gain, c.expected);
        // The refresh and the automatic sensitivity use the processing's formula: both agree.
        EXPECT_EQ(gain, DualPageCore::EdgeGain(c.sensitivity, c.gainX));
    }
    config.EdgeGainXSlider().Set(15);
    // Neighbouring floats near 6553.6 lie about 0.0005 apart, so the tolerance allows roughly two
    // steps of rounding.
    EXPECT_NEAR(config.EdgeGain(20), 6553.6f, 0.001f);
}

TEST(ConfigValues, RateShowsTheFrameCountAsDecimal)
{
    ConfigFrameCore config;
    // The last number is the largest int32_t, so the text must have room for ten digits; a
    // negative count keeps its sign.
    const std::pair<int32_t, const char*> cases[] = {{0, "0"}, {97, "97"}, {-3, "-3"}, {2147483647, "2147483647"}};
    for (const auto& c : cases) {
        config.SetRate(c.first);
        EXPECT_EQ(config.RateText(), c.second);
    }
}

TEST(ConfigValues, ChoiceIgnoresASelectionOutsideItsChoices)
{
    // With three choices 2 is the last valid index. Both refused calls return false and leave the
    // 2 in place instead of moving to the nearest choice, unlike a slider, which clamps.
    ChoiceValue show(3, 0);
    EXPECT_TRUE(show.Set(2));
    EXPECT_FALSE(show.Set(3));
    EXPECT_FALSE(show.Set(-1));
    EXPECT_EQ(show.Get(), 2);
}

// The dialog with the main panel's two sliders, as the hooks see them.
struct Values {
    ConfigFrameCore config;
    // The numbers are minimum, maximum and starting value. These limits are narrower than those of
    // the dialog's sliders of the same names, so an expected 40 or 50 after a load shows which
    // slider took the value.
    SliderValue threshold{1, 40, 10};
    SliderValue sensitivity{2, 50, 20};
};

class ConfigHooks : public ::testing::Test {
protected:
    // Runs one load from text to values. The settings object lives only inside this call, so the
    // results are read from v afterwards.
    void load(const std::string& text, Values& v)
    {
        // Writing truncates the file, so keys from an earlier row cannot leak into this one.
        writeText(path, text);
        SettingsObject settings(path);
        v.config.load(settings, v.threshold, v.sensitivity);
    }
    qr7test::TempDir dir;
    // Members are initialised in the order of their declaration, so dir has to stay above path.
    std::string path = dir.file("QR7-64W.INI");
    ConfigFrameCore config;
};

TEST_F(ConfigHooks, LoadBringsValuesIntoRangeAndKeepsWhatDoesNotParse)
{
    // Each row holds one key and reads the one control it should reach. 4294967297 is 2^32 + 1 and
    // would become 1 if cut to 32 bits, a valid threshold, so the expected 40 tells clamping from
    // wrapping. 1e-400 is too small for a double, counts as 0 and ends at the minimum of 2.
    struct Case {
        const char* text;
        std::function<int32_t(Values&)> read;
        int32_t expected;
    } cases[] = {
        // A slider keeps a value outside its range within the range.
        {"EdgePreScale=20\n", [](Values& v) { return v.config.EdgePreScale(); }, 15},
        {"EdgeGain=80\n", [](Values& v) { return v.sensitivity.Get(); }, 50},
        {"EdgeGain=0\n", [](Values& v) { return v.sensitivity.Get(); }, 2},
        {"EdgeThreshold=-7\n", [](Values& v) { return v.threshold.Get(); }, 1},
        {"DampAngle=100\n", [](Values& v) { return v.config.DampAngle(); }, 99},
        // Beyond 32 bits: clamped to the maximum, never wrapped round into the range.
        {"EdgeThreshold=4294967297\n", [](Values& v) { return v.threshold.Get(); }, 40},
        {"EdgeGainX=-4294967295\n", [](Values& v) { return v.config.EdgeGainXSlider().Get(); }, 0},
        // Every spelling of a number beyond 32 bits saturates alike: exponents, more digits
        // than 64 bits hold, beyond the double range.
        {"EdgeThreshold=1e10\n", [](Values& v) { return v.threshold.Get(); }, 40},
        {"EdgeThreshold=-1e10\n", [](Values& v) { return v.threshold.Get(); }, 1},
        {"EdgeThreshold=123456789012345678901234567890\n", [](Values& v) { return v.threshold.Get(); }, 40},
        {"EdgeGainX=-99999999999999999999\n", [](Values& v) { return v.config.EdgeGainXSlider().Get(); }, 0},
        {"EdgeGain=1e400\n", [](Values& v) { return v.sensitivity.Get(); }, 50},
        {"EdgeGain=-1e400\n", [](Values& v) { return v.sensitivity.Get(); }, 2},
        {"EdgeGain=1e-400\n", [](Values& v) { return v.sensitivity.Get(); }, 2},
        // Decimal forms are truncated toward zero.
        {"CentreGain=12.9\n", [](Values& v) { return v.config.CentreGainSlider().Get(); }, 12},
        {"DampCentre= 7 \n", [](Values& v) { return v.config.DampCentre(); }, 7},
        // Text that is not wholly a number keeps the control's value.
        {"DampRadius=12abc\n", [](Values& v) { return v.config.DampRadius(); }, 75},
        {"CentreGainX=\n", [](Values& v) { return v.config.CentreGainXSlider().Get(); }, 15},
        {"CentrePreScale=0x5\n", [](Values& v) { return v.config.CentrePreScale(); }, 1},
        {"EdgeGainX=nan\n", [](Values& v) { return v.config.EdgeGainXSlider().Get(); }, 15},
        {"EdgeGain=+-5\n", [](Values& v) { return v.sensitivity.Get(); }, 20},
        // An out-of-range choice is ignored; a valid one is taken.
        {"Pointer=2\n", [](Values& v) { return v.config.PointerSelection(); }, 0},
        {"Show=-1\n", [](Values& v) { return v.config.ShowSelection(); }, 0},
        {"Show=2\n", [](Values& v) { return v.config.ShowSelection(); }, 2},
        {"Pointer=1\n", [](Values& v) { return v.config.PointerSelection(); }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Fresh values for each row make "kept" measurable: after a rejected text the sensitivity
        // must still be its starting 20.
        Values v;
        load(c.text, v);
        EXPECT_EQ(c.read(v), c.expected);
    }
}

TEST_F(ConfigHooks, SaveWritesTheTwelveKeysInOrderWithThePanelSliders)
{
    // All values set here differ from their defaults and from one another, so a key that is
    // missing or swapped with another shows up in the comparison.
    config.EdgePreScaleSlider().Set(3);
    config.EdgeGainXSlider().Set(16);
    config.CentrePreScaleSlider().Set(4);
    config.CentreGainSlider().Set(60);
    config.CentreGainXSlider().Set(17);
    config.DampCentreSlider().Set(81);
    config.DampRadiusSlider().Set(76);
    config.DampAngleSlider().Set(77);
    config.PointerChoice().Set(1);
    config.ShowChoice().Set(2);
    // The dialog's own Edge Gain and Edge Threshold are stored nowhere.
    config.EdgeGainSlider().Set(99);
    // Neither 99 nor 98 may turn up in the file; the two keys of these names take the arguments of
    // save instead.
    config.EdgeThresholdSlider().Set(98);
    {
        SettingsObject settings(path);
        // The threshold comes first and the sensitivity second: 33 ends up under EdgeThreshold and
        // 44 under EdgeGain.
        config.save(settings, 33, 44);
        ASSERT_TRUE(settings.flush());
    }
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"EdgePreScale", "3"}, {"EdgeGain", "44"},    {"EdgeGainX", "16"},   {"EdgeThreshold", "33"},
        {"CentrePreScale", "4"}, {"CentreGain", "60"}, {"CentreGainX", "17"}, {"DampCentre", "81"},
        {"DampRadius", "76"},  {"DampAngle", "77"},    {"Pointer", "1"},      {"Show", "2"},
    };
    // Comparing whole lists checks the order and also that no thirteenth key was written.
    EXPECT_EQ(entries(path), expected);

    ConfigFrameCore back;
    // The saved 33 and 44 lie within these ranges, so they come back without being clamped.
    SliderValue t{1, 40, 10}, s{2, 50, 20};
    SettingsObject settings(path);
    back.load(settings, t, s);
    EXPECT_EQ(back.EdgePreScale(), 3);
    EXPECT_EQ(s.Get(), 44);
    EXPECT_EQ(t.Get(), 33);
    EXPECT_EQ(back.EdgeGainXSlider().Get(), 16);
    EXPECT_EQ(back.CentrePreScale(), 4);
    EXPECT_EQ(back.CentreGainSlider().Get(), 60);
    EXPECT_EQ(back.CentreGainXSlider().Get(), 17);
    EXPECT_EQ(back.DampCentre(), 81);
    EXPECT_EQ(back.DampRadius(), 76);
    EXPECT_EQ(back.DampAngle(), 77);
    EXPECT_EQ(back.PointerSelection(), 1);
    EXPECT_EQ(back.ShowSelection(), 2);
}

} // namespace

namespace {

// Every writer of the file (the whole-file save, the edge-stretch page) goes through the
// settings object: it refuses a read-only file instead of replacing it.
TEST(SettingsObjectWrite, ReadOnlyFileIsRefusedAndKept)
{
    qr7test::TempDir dir;
    const std::string path = dir.file("QR7-64W.INI");
    writeText(path, "Edge_Gain=1\n");
    std::filesystem::permissions(path, std::filesystem::perms::owner_read);
    std::vector<std::string> errors;
    // The sink refers to the local errors list. Up to the point where the old sink is put back
    // only EXPECT is used, because a fatal assertion would return early and leave the sink
    // installed.
    const qr7::LogSink previous = qr7::setLogSink([&](const std::string& m) { errors.push_back(m); });
    {
        SettingsObject settings(path);
        // The new value differs from the stored 1, so a write that got through would change the
        // bytes compared below.
        settings.writeLong("Edge_Gain", 0);
        EXPECT_FALSE(settings.flush());
    }  // and nothing is written on the way out
    qr7::setLogSink(previous);
    EXPECT_EQ(settingstest::readText(path), "Edge_Gain=1\n");
    // The sink was still installed while the settings object was destroyed, so a count of one
    // means that the failed flush reported once and the destructor added nothing.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("read-only"), std::string::npos) << errors[0];
}

} // namespace
