// Settings files in the encodings and line ends the usual editors write: read right, written
// back the same way, and unchanged through any number of saves and restarts. And the text layer
// on its own: what it keeps byte for byte, where it puts new keys, which entries count.
#include <cstdint>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "SettingsTestSupport.h"
#include "settings/SettingsObject.h"
#include "settings/SettingsText.h"

namespace {

using settingstest::OwnerSet;
using settingstest::readText;
using settingstest::writeText;

// A complete calibrated file as a user's editor leaves it: a comment in a language with letters
// beyond ASCII, every key away from its default, a key the controller does not know.
std::string calibratedFile(int edgeGain)
{
    return "; Kalibrierung f\xC3\xBCr Bildschirm 2 \xE2\x9C\x93\n"
           "EdgePreScale=3\nEdgeGain=" + std::to_string(edgeGain) + "\nEdgeGainX=12\nEdgeThreshold=17\n"
           "CentrePreScale=4\nCentreGain=61\nCentreGainX=3\nDampCentre=11\nDampRadius=22\nDampAngle=33\n"
           "Pointer=1\nShow=2\n"
           "Calib_Ref_TL_SA=0.123457\nCalib_Ref_TL_SB=0.0987654\nCalib_Ref_TL_SX=0.1\nCalib_Ref_TL_SY=0.1\n"
           "Calib_Ref_TR_SA=0.876543\nCalib_Ref_TR_SB=0.111111\nCalib_Ref_TR_SX=0.9\nCalib_Ref_TR_SY=0.1\n"
           "Calib_Ref_BL_SA=0.134568\nCalib_Ref_BL_SB=0.888889\nCalib_Ref_BL_SX=0.1\nCalib_Ref_BL_SY=0.9\n"
           "TopSlider=5\nBottomSlider=95\nLeftSlider=6\nRightSlider=94\nWidthLimit=31\nHeightLimit=32\n"
           "Edge_LowX=0.0625\nEdge_HighX=0.9375\nEdge_LowY=0.03125\nEdge_HighY=0.96875\nEdge_Scale=2.5\n"
           "Edge_Gain=1\nJitterBoundary=6\nJitterDelay=9\n"
           "Win7Touch=0\nMouse=1\nCustom=0\nDisable2ndWin7=1\nDisableDragWin7=0\n"
           "Orientation=3\nGraph_Value=0\nDisableSecondTouchJitter=1\nMonitor=DP-1\n"
           "Unbekannt=Wert \xC3\xA4\n";
}

// UTF-8 occurs with and without a byte order mark; encode puts a mark in front of both UTF-16
// forms.
enum class Form { Utf8, Utf8Mark, Utf16LE, Utf16BE };

// UTF-8 text (no code points beyond the first plane) in the given form and line ends.
std::string encode(const std::string& utf8, Form form, bool crlf)
{
    std::string text;
    // Carriage returns are added before the conversion, so in UTF-16 they become two-byte units
    // like any other character.
    for (char c : utf8) {
        if (c == '\n' && crlf) text += '\r';
        text += c;
    }
    if (form == Form::Utf8) return text;
    if (form == Form::Utf8Mark) return "\xEF\xBB\xBF" + text;
    const bool big = form == Form::Utf16BE;
    std::string out = big ? "\xFE\xFF" : "\xFF\xFE";
    for (std::size_t i = 0; i < text.size();) {
        const uint8_t c = uint8_t(text[i]);
        uint32_t cp = c;
        std::size_t n = 1;
        // The lead byte alone decides how many bytes are taken, so the input must be well-formed
        // UTF-8. For C3 BC, n is 2 and cp starts as 3; the next byte gives (3 << 6) | 0x3C = 0xFC,
        // which is written as FC 00 in little endian and 00 FC in big endian.
        if (c >= 0xE0) { n = 3; cp = c & 0x0F; } else if (c >= 0xC0) { n = 2; cp = c & 0x1F; }
        for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (uint8_t(text[i + k]) & 0x3F);
        i += n;
        out += char(big ? cp >> 8 : cp & 0xFF);
        out += char(big ? cp & 0xFF : cp >> 8);
    }
    return out;
}

void expectCalibrated(OwnerSet& o, int edgeGain)
{
    EXPECT_EQ(o.config.EdgePreScale(), 3);
    EXPECT_EQ(o.panel.sensitivity.Get(), edgeGain);
    EXPECT_EQ(o.config.EdgeGainXSlider().Get(), 12);
    EXPECT_EQ(o.panel.threshold.Get(), 17);
    EXPECT_EQ(o.config.CentrePreScale(), 4);
    EXPECT_EQ(o.config.CentreGainSlider().Get(), 61);
    EXPECT_EQ(o.config.CentreGainXSlider().Get(), 3);
    EXPECT_EQ(o.config.DampCentre(), 11);
    EXPECT_EQ(o.config.DampRadius(), 22);
    EXPECT_EQ(o.config.DampAngle(), 33);
    EXPECT_EQ(o.config.PointerSelection(), 1);
    EXPECT_EQ(o.config.ShowSelection(), 2);
    const float points[3][4] = {{0.123457f, 0.0987654f, 0.1f, 0.1f},
                                {0.876543f, 0.111111f, 0.9f, 0.1f},
                                {0.134568f, 0.888889f, 0.1f, 0.9f}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(o.calibration.point(i).SA, points[i][0]);
        EXPECT_EQ(o.calibration.point(i).SB, points[i][1]);
        EXPECT_EQ(o.calibration.point(i).SX, points[i][2]);
        EXPECT_EQ(o.calibration.point(i).SY, points[i][3]);
    }
    EXPECT_EQ(o.window.slider(XCalibFrameCore::Top).Get(), 5);
    EXPECT_EQ(o.window.slider(XCalibFrameCore::Bottom).Get(), 95);
    EXPECT_EQ(o.window.slider(XCalibFrameCore::Left).Get(), 6);
    EXPECT_EQ(o.window.slider(XCalibFrameCore::Right).Get(), 94);
    EXPECT_EQ(o.window.widthLimit(), 31);
    EXPECT_EQ(o.window.heightLimit(), 32);
    const Edge_Stretch& es = o.stretch;
    EXPECT_EQ(es.lowX, 0.0625);
    EXPECT_EQ(es.highX, 0.9375);
    EXPECT_EQ(es.lowY, 0.03125);
    EXPECT_EQ(es.highY, 0.96875);
    EXPECT_EQ(es.gainLeft, 2.5);
    EXPECT_EQ(es.enabled, 1);
    EXPECT_EQ(o.jitter1.Boundary(), 6);
    EXPECT_EQ(o.jitter2.Delay(), 9);
    EXPECT_EQ(o.global.mode(), Global_Data::Mouse | Global_Data::Disable2ndWin7);
    EXPECT_EQ(o.panel.orientation, 3);
    EXPECT_EQ(o.panel.monitor, "DP-1");
    EXPECT_TRUE(o.processing.DisableSecondTouchJitter());
}

struct EncodingCase {
    const char* name;
    Form form;
    bool crlf;
};

// GoogleTest finds this by the argument's type and prints the case name instead of the bytes of
// the struct.
void PrintTo(const EncodingCase& c, std::ostream* os) { *os << c.name; }

// The fixture already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class Encodings : public settingstest::SettingsFixture, public ::testing::WithParamInterface<EncodingCase> {};

TEST_P(Encodings, CalibratedFileSurvivesSavesAndRestartsInItsOwnEncoding)
{
    const EncodingCase& c = GetParam();
    writeText(file(), encode(calibratedFile(37), c.form, c.crlf));
    {
        // This scope ends the first run, so the restarts below can learn the values only from the
        // file.
        OwnerSet first;
        SettingsFile settings(first.owners);
        settings.load();
        expectCalibrated(first, 37);
        // A slider step saves: only that line changes; the mark, the line ends, the comment and
        // the unknown key stay as the editor wrote them.
        first.panel.sensitivity.Set(38);
        ASSERT_TRUE(settings.save());
        EXPECT_EQ(readText(file()), encode(calibratedFile(38), c.form, c.crlf));
    }
    // Several rounds are needed to catch changes that pile up, such as one more mark or carriage
    // return with each save.
    for (int restart = 0; restart < 3; ++restart) {
        SCOPED_TRACE(restart);
        OwnerSet next;
        SettingsFile settings(next.owners);
        // The file exists by now, so the first refresh loads it and does not create one.
        settings.firstRefresh();
        expectCalibrated(next, 38);
        ASSERT_TRUE(settings.save());  // "Exit"
        EXPECT_EQ(readText(file()), encode(calibratedFile(38), c.form, c.crlf));
    }
    EXPECT_TRUE(errors.empty());
}

const EncodingCase kEncodings[] = {
    {"Utf8Lf", Form::Utf8, false},        {"Utf8CrLf", Form::Utf8, true},
    {"Utf8MarkLf", Form::Utf8Mark, false}, {"Utf8MarkCrLf", Form::Utf8Mark, true},
    {"Utf16LeLf", Form::Utf16LE, false},  {"Utf16LeCrLf", Form::Utf16LE, true},
    {"Utf16BeLf", Form::Utf16BE, false},  {"Utf16BeCrLf", Form::Utf16BE, true},
};

// The names become part of the test names, so they must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Cases, Encodings, ::testing::ValuesIn(kEncodings),
                         [](const ::testing::TestParamInfo<EncodingCase>& i) { return i.param.name; });

// A UTF-16 file that only has some keys gets the others in UTF-16 too, after its last entry.
TEST_F(Encodings, KeysAddedToAUtf16FileAreWrittenInUtf16)
{
    // TEST_F runs this body once without a parameter, although the fixture has the parameter
    // interface, so GetParam must not be called here.
    writeText(file(), encode("# mine\nMouse=1\n", Form::Utf16BE, true));
    SettingsFile(owners).load();
    // Two short-lived SettingsFile objects are enough, because the loaded values live in the
    // owners and the encoding is found in the file itself.
    ASSERT_TRUE(SettingsFile(owners).save());
    SettingsText text;
    text.parse(readText(file()));
    EXPECT_EQ(text.encoding(), SettingsText::Encoding::Utf16BE);
    EXPECT_EQ(text.lineEnd(), "\r\n");
    ASSERT_NE(text.find("Mouse"), nullptr);
    EXPECT_EQ(*text.find("Mouse"), "1");
    ASSERT_NE(text.find("DisableSecondTouchJitter"), nullptr);
    // Searching backwards from position 0 can match only at the start, so this is a prefix check.
    // The mark and the old lines come first, followed directly by the first added key.
    EXPECT_EQ(readText(file()).rfind(encode("# mine\nMouse=1\nEdgePreScale=2\n", Form::Utf16BE, true), 0), 0u);
    OwnerSet restarted;
    SettingsFile(restarted.owners).load();
    // 0x5B is 0x01 + 0x02 + 0x08 + 0x10 + 0x40, the five mode bits that have keys; the remaining
    // bits are not under test.
    EXPECT_EQ(restarted.global.mode() & 0x5B, Global_Data::Mouse);
}

// What the text layer keeps byte for byte through a parse and a write of one key.
struct TextCase {
    const char* name;
    std::string before;
    std::string after;  // after set("EdgeGain", "5")
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class Texts : public ::testing::TestWithParam<TextCase> {};

TEST_P(Texts, KeepEverythingButTheLineWritten)
{
    SettingsText text;
    text.parse(GetParam().before);
    text.set("EdgeGain", "5");
    EXPECT_EQ(text.bytes(), GetParam().after);
    // And the result is a fixed point.
    SettingsText again;
    // Writing the same value into the result must change nothing, which rules out a second copy of
    // the key or another added line end.
    again.parse(text.bytes());
    again.set("EdgeGain", "5");
    EXPECT_EQ(again.bytes(), GetParam().after);
}

// The UTF-16 texts contain zero bytes, so their lengths are given; without them the string would
// end at the first zero. The new entry is 11 characters or 22 bytes, hence 17 + 22 = 39. Some
// literals are split so that a hex escape does not swallow a following letter such as the e after
// \xDF.
const TextCase kTexts[] = {
    {"NewKeyGoesAfterTheLastRootEntry", "A=1\n[Group]\nB=2\n", "A=1\nEdgeGain=5\n[Group]\nB=2\n"},
    {"NewKeyGoesOnTopWithoutRootEntries", "# note\n[Group]\nEdgeGain=2\n", "EdgeGain=5\n# note\n[Group]\nEdgeGain=2\n"},
    {"KeysCompareWithoutCase", "edgegain = 30  \n", "edgegain=5\n"},
    {"TheLastOfTwoCountsAndIsWritten", "EdgeGain=1\nEdgeGain=2\n", "EdgeGain=1\nEdgeGain=5\n"},
    {"EmptyGroupLeadsBackToTheRoot", "[G]\nX=1\n[]\nEdgeGain=7\n", "[G]\nX=1\n[]\nEdgeGain=5\n"},
    {"EightBitTextStaysByteForByte", "# Gr\xF6\xDF" "e\xFF\nEdgeGain=1\n", "# Gr\xF6\xDF" "e\xFF\nEdgeGain=5\n"},
    {"LastLineWithoutLineEndGetsOne", "X=1\r\nEdgeGain=1", "X=1\r\nEdgeGain=5\r\n"},
    {"OldMacLineEnds", "X=1\rEdgeGain=1\r", "X=1\rEdgeGain=5\r"},
    {"MixedLineEndsBecomeTheFirst", "X=1\r\nY=2\nEdgeGain=1\n", "X=1\r\nY=2\r\nEdgeGain=5\r\n"},
    {"LineWithoutKeyIsKept", "=1\nEdgeGain=1\n", "=1\nEdgeGain=5\n"},
    {"Utf16LoneSurrogateAndOddByteKept",
     std::string("\xFF\xFE" "E\0G\0=\0" "1\0\n\0\x00\xD8\n\0" "A", 17),
     std::string("\xFF\xFE" "E\0G\0=\0" "1\0\n\0" "E\0d\0g\0e\0G\0a\0i\0n\0=\0" "5\0\n\0" "\x00\xD8\n\0" "A", 39)},
};

INSTANTIATE_TEST_SUITE_P(Cases, Texts, ::testing::ValuesIn(kTexts),
                         [](const ::testing::TestParamInfo<TextCase>& i) { return i.param.name; });

TEST(SettingsTextValues, QuotedAndEscapedValuesAndKeys)
{
    SettingsText text;
    // The doubled backslashes put single ones into the text: B holds a backslash and a t and must
    // come back as a real tab, and the key "C D" has its space escaped. F has no equals sign and
    // so makes no entry.
    text.parse("A = \"12\"\nB=\\t7\nC\\ D=3\n[G/..]\nE=4\nF\n");
    ASSERT_NE(text.find("A"), nullptr);
    EXPECT_EQ(*text.find("A"), "12");
    EXPECT_EQ(*text.find("B"), "\t7");
    ASSERT_NE(text.find("C D"), nullptr);
    EXPECT_EQ(*text.find("E"), "4");  // "[G/..]" is the root again
    EXPECT_EQ(text.find("F"), nullptr);
}

} // namespace
