// The report stream as a receiver sees it: every frame type decodes back to the values the
// foil model produced (within the 16-bit quantisation) with the right header fields, and the
// fragments carry the header, offsets, counts and sequence numbers byte for byte.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "SimStreamDecoder.h"
#include "qr7sim/SimSignals.h"

using namespace qr7sim;
using simtest::DecodedFrame;
using simtest::StreamDecoder;

namespace {

struct FormatCase {
    int linesX, linesY, divisor, edgePre, centrePre;
};

void PrintTo(const FormatCase& c, std::ostream* os)
{
    *os << c.linesX << "x" << c.linesY << " lines, divisor " << c.divisor;
}

// A frame is one divisor word plus one word per line, and a fragment holds 27 words. So 14 lines
// fit in one fragment and 64 lines need three. The pre-scales include both 0 and 15, and the
// divisors set the step size, from 0.001 down to about 0.000015.
const FormatCase kFormatCases[] = {
    {14, 14, 32768, 2, 1},
    {40, 30, 1000, 7, 3},
    {64, 64, 65535, 15, 0},
    {27, 26, 4096, 0, 15}, // X: 28 words, just over one fragment; Y: 27 words, exactly one
};

class sim_Format : public ::testing::TestWithParam<FormatCase> {};

TEST_P(sim_Format, EveryFrameTypeDecodesToTheModelValuesWithItsHeader)
{
    const FormatCase c = GetParam();
    SimOptions o = simtest::quietOptions(c.linesX, c.linesY);
    o.scaleDivisor = c.divisor;
    // A rate above 0 brings in the row and column frames, types 3 and 4, which the test needs to
    // see at least once.
    o.gridLineRate = 400.0;
    Scenario s;
    s.addDown(0, 0.0, 0.3f, 0.6f);
    auto board = std::make_unique<SimBoard>(o, s);
    board->start(0);
    StreamDecoder dec;
    // Pre-scales first, then one command of each kind, each answered after the next pair.
    const int commands[][4] = {{0, 0, 0, 0}, {5, 5, 3, 9}, {6, 6, 2, 11}, {7, 4, 3, 10}, {8, 7, 2, 9}, {9, 1, 2, 0}};
    uint32_t t = 0;
    // The number goes up with each report, so each command counts as new.
    int seq = 10;
    for (const auto& cmd : commands) {
        const auto out = simtest::outputReport(c.edgePre, c.centrePre, cmd[0], cmd[1], cmd[2], cmd[3], seq++);
        ASSERT_TRUE(board->receiveOutputReport(out.data(), out.size()));
        simtest::drain(*board, t, t + 9, nullptr, &dec);
        t += 10;
    }
    // These extra periods would reveal a second answer to a command, which the final count of
    // exactly one would catch.
    simtest::drain(*board, t, t + 30, nullptr, &dec);
    EXPECT_EQ(dec.abandoned, 0);

    // The model gets the board's options and the same finger, and supplies the expected value for
    // each profile and grid sample.
    SimSignals model;
    model.configure(o);
    FoilFinger f;
    f.down = true;
    f.x = 0.3f;
    f.y = 0.6f;
    f.strength = 1.0f;
    model.setFingers(f, FoilFinger{});
    // Half a quantisation step is the largest rounding error. With divisor 1000 that is 0.0005,
    // with 65535 about 0.0000076; the 1e-6 is for float arithmetic.
    const float tolerance = 0.5f / static_cast<float>(c.divisor) + 1e-6f;

    std::map<int, int> seen;
    for (const DecodedFrame& fr : dec.frames) {
        ++seen[fr.type];
        EXPECT_EQ(fr.divisor, c.divisor);
        // Command 9 is answered from the edge lines, so it belongs with the two profiles and
        // echoes the edge pre-scale.
        const bool edge = fr.type == 1 || fr.type == 2 || fr.type == 9;
        EXPECT_EQ(fr.selector, edge ? c.edgePre : c.centrePre) << "type " << fr.type;
        // Indexed by frame type, without the divisor word. The answers have fixed sizes: two
        // windows of five for 5 and 6, two of three for 7 and 8, and two of 13 for 9.
        const std::size_t expectedCount[10] = {0,
                                               static_cast<std::size_t>(c.linesX),
                                               static_cast<std::size_t>(c.linesY),
                                               static_cast<std::size_t>(c.linesX),
                                               static_cast<std::size_t>(c.linesY),
                                               10, 10, 6, 6, 26};
        // Both bounds are asserted before the type is used as an index into the ten entries.
        ASSERT_GE(fr.type, 1);
        ASSERT_LE(fr.type, 9);
        ASSERT_EQ(fr.values.size(), expectedCount[fr.type]) << "type " << fr.type;
        for (std::size_t i = 0; i < fr.values.size(); ++i) {
            float expected = 0.0f;
            switch (fr.type) {
            case 1: expected = model.cleanEdgeX(static_cast<int>(i)); break;
            case 2: expected = model.cleanEdgeY(static_cast<int>(i)); break;
            // For a row frame the parameter is the row and the sample index the column; a column
            // frame has them the other way round.
            case 3: expected = model.cleanGrid(fr.param[0], static_cast<int>(i)); break;
            case 4: expected = model.cleanGrid(static_cast<int>(i), fr.param[0]); break;
            default: continue; // answers: their layout is checked on its own
            }
            EXPECT_NEAR(fr.values[i], expected, tolerance) << "type " << fr.type << " sample " << i;
        }
        if (fr.type == 1 || fr.type == 2) {
            for (int k = 0; k < 4; ++k) EXPECT_EQ(fr.param[k], 0);
        }
        if (fr.type == 3 || fr.type == 4) {
            EXPECT_LT(fr.param[0], fr.type == 3 ? c.linesY : c.linesX);
            EXPECT_EQ(fr.param[1], 0);
        }
        // Answers echo the three command parameters, and the fourth stays 0.
        if (fr.type >= 5) { EXPECT_EQ(fr.param[3], 0); }
    }
    for (int type = 1; type <= 9; ++type) EXPECT_GE(seen[type], 1) << "no frame of type " << type;
    // Unasked: one X and one Y profile per frame period; answers only when asked, once each.
    EXPECT_EQ(seen[1], seen[2]);
    for (int type = 5; type <= 9; ++type) EXPECT_EQ(seen[type], 1) << "type " << type;
}

INSTANTIATE_TEST_SUITE_P(sim_Geometries, sim_Format, ::testing::ValuesIn(kFormatCases));

TEST(sim_FragmentLayout, A64SampleProfileIsThreeFragmentsWithExactHeaders)
{
    SimOptions o = simtest::quietOptions(64, 20);
    o.gridLineRate = 0.0;
    auto board = std::make_unique<SimBoard>(o, Scenario{});
    std::vector<simtest::RawReport> raw;
    // Tick 0 alone holds one frame period, here one X and one Y profile, since the grid rate is 0.
    simtest::drain(*board, 0, 0, &raw, nullptr);
    // X profile: 65 words = 27 + 27 + 11; Y profile: 21 words in one fragment.
    ASSERT_EQ(raw.size(), 4u);
    const int offsets[] = {0, 27, 54, 0};
    const int counts[] = {27, 27, 11, 21};
    const int more[] = {1, 1, 0, 0};
    const int types[] = {1, 1, 1, 2};
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const std::vector<uint8_t>& r = raw[i].bytes;
        // A full report is 10 header bytes plus 27 words of two bytes.
        ASSERT_EQ(r.size(), 64u);
        EXPECT_EQ(r[0], types[i]);
        EXPECT_EQ(r[1], 2) << "edge pre-scale echoed before any output report";
        EXPECT_EQ(r[2], 0);
        EXPECT_EQ(r[3], 0);
        EXPECT_EQ(r[4], 0);
        EXPECT_EQ(r[5], 0);
        // The sequence runs on from the X frame into the Y frame, whereas the word offset in byte
        // 8 starts again at 0.
        EXPECT_EQ(r[6], i) << "sequence counts per fragment";
        EXPECT_EQ(r[7] != 0, more[i] != 0);
        EXPECT_EQ(r[8], offsets[i]);
        EXPECT_EQ(r[9], counts[i]);
        // The unused tail must be zero. The 11-word fragment ends at byte 32, so bytes 32 to 63
        // are checked; full fragments leave nothing to check.
        for (std::size_t b = 10 + 2 * counts[i]; b < 64; ++b) EXPECT_EQ(r[b], 0) << "padding byte " << b;
    }
    // Word 0 of each frame: the divisor, high byte first.
    EXPECT_EQ(raw[0].bytes[10], 0x80);
    EXPECT_EQ(raw[0].bytes[11], 0x00);
    // Report 3 starts the Y frame, so it opens with a divisor word again. Reports 1 and 2 continue
    // the X frame and have none.
    EXPECT_EQ(raw[3].bytes[10], 0x80);
}

TEST(sim_FragmentLayout, SequenceCountsOnAcrossFramesAndWrapsAt256)
{
    SimOptions o = simtest::quietOptions(40, 30);
    auto board = std::make_unique<SimBoard>(o, Scenario{});
    std::vector<simtest::RawReport> raw;
    simtest::drain(*board, 0, 1000, &raw, nullptr);
    // More than 600 reports make the 8-bit counter wrap at least twice. The cast in the loop turns
    // 255 + 1 into 0, as the counter does.
    ASSERT_GT(raw.size(), 600u);
    for (std::size_t i = 1; i < raw.size(); ++i)
        ASSERT_EQ(raw[i].bytes[6], static_cast<uint8_t>(raw[i - 1].bytes[6] + 1)) << "report " << i;
}

struct SaturationCase {
    const char* name;
    float base, lift, dip;
    uint16_t expectEdge; // every edge word
    // The smallest word over the row frames of the run.
    uint16_t expectGridMin;
};

TEST(sim_Quantisation, ValuesPastEitherEndSaturateInsteadOfWrapping)
{
    const SaturationCase cases[] = {
        {"above 2.0 with divisor 32768", 2.5f, 0.0f, 0.0f, 65535, 65535},
        {"below 0 under a deep dip", 0.001f, 0.0f, 0.4f, 33, 0},
    };
    for (const SaturationCase& c : cases) {
        SCOPED_TRACE(c.name);
        SimOptions o = simtest::quietOptions(20, 20);
        o.lineOffsetAmplitude = 0.0f;
        o.edgeBase = c.base;
        o.edgeLift = c.lift;
        o.gridDip = c.dip;
        o.gridLineRate = 2000.0;
        Scenario s;
        s.addDown(0, 0.0, 0.5f, 0.5f);
        auto board = std::make_unique<SimBoard>(o, s);
        StreamDecoder dec;
        simtest::drain(*board, 0, 200, nullptr, &dec);
        uint16_t gridMin = 65535;
        int edgeWords = 0, gridWords = 0;  // (a minimum of 65535 is also what no grid row gives)
        for (const DecodedFrame& fr : dec.frames) {
            if (fr.type == 1) {
                for (uint16_t w : fr.words) EXPECT_EQ(w, c.expectEdge);
                edgeWords += static_cast<int>(fr.words.size());
            }
            if (fr.type == 3) {
                for (uint16_t w : fr.words) gridMin = std::min(gridMin, w);
                gridWords += static_cast<int>(fr.words.size());
            }
        }
        EXPECT_GT(edgeWords, 0);
        EXPECT_GT(gridWords, 0);
        EXPECT_EQ(gridMin, c.expectGridMin);
    }
}

} // namespace
