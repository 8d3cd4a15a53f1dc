// Scan commands: each new command is answered once, after the next edge profile pair, with a
// frame of its type whose samples sit at the lines the parameters name.
#include <gtest/gtest.h>

#include "SimStreamDecoder.h"
#include "qr7sim/SimSignals.h"

using namespace qr7sim;
using simtest::DecodedFrame;
using simtest::StreamDecoder;

namespace {

// Where each sample of an answer is taken: a grid intersection (row, column), or an edge line
// (row = -1: X edge line `column`; row = -2: Y edge line `column`).
struct Sample {
    int row, column;
};

// The parameters go into the output report unchanged and must come back as the answer's first
// three. The samples stand in the order in which the answer has to deliver them, because the test
// compares by index.
struct CommandCase {
    const char* name;
    int command, p1, p2, p3;
    std::vector<Sample> samples;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// CommandCase. Without it a failing case is printed as raw bytes.
void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }

// Both markers are negative so that they can share the row field with real grid rows, which start
// at 0. The test's row < 0 check relies on that.
constexpr int X = -1;
constexpr int Y = -2;

const std::vector<CommandCase>& commandCases()
{
    // Command 5 takes a centre column and two rows, and command 6 swaps the roles; both read five
    // samples per window. Commands 7 and 8 read three around each of two centres, and where
    // windows overlap the shared samples are sent twice: centres 5 and 6 give 4, 5, 6 and then 5,
    // 6, 7. Command 9 reads 13 X lines from p1 and then 13 Y lines from p2.
    static const std::vector<CommandCase> cases = {
        {"row window: rows 4 and 20 around column 10", 5, 10, 4, 20,
         {{4, 8}, {4, 9}, {4, 10}, {4, 11}, {4, 12}, {20, 8}, {20, 9}, {20, 10}, {20, 11}, {20, 12}}},
        {"row window at the left edge", 5, 2, 0, 29,
         {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {29, 0}, {29, 1}, {29, 2}, {29, 3}, {29, 4}}},
        {"column window: columns 3 and 33 around row 15", 6, 15, 3, 33,
         {{13, 3}, {14, 3}, {15, 3}, {16, 3}, {17, 3}, {13, 33}, {14, 33}, {15, 33}, {16, 33}, {17, 33}}},
        {"row probe: row 7 around columns 12 and 30", 7, 7, 12, 30,
         {{7, 11}, {7, 12}, {7, 13}, {7, 29}, {7, 30}, {7, 31}}},
        {"row probe with overlapping windows", 7, 2, 5, 6, {{2, 4}, {2, 5}, {2, 6}, {2, 5}, {2, 6}, {2, 7}}},
        {"column probe: column 25 around rows 5 and 22", 8, 25, 5, 22,
         {{4, 25}, {5, 25}, {6, 25}, {21, 25}, {22, 25}, {23, 25}}},
        {"edge window from X 6 and Y 11", 9, 6, 11, 0,
         {{X, 6}, {X, 7}, {X, 8}, {X, 9}, {X, 10}, {X, 11}, {X, 12}, {X, 13}, {X, 14}, {X, 15}, {X, 16}, {X, 17}, {X, 18},
          {Y, 11}, {Y, 12}, {Y, 13}, {Y, 14}, {Y, 15}, {Y, 16}, {Y, 17}, {Y, 18}, {Y, 19}, {Y, 20}, {Y, 21}, {Y, 22}, {Y, 23}}},
        // Past the last line there is nothing to measure: those samples read 0.
        {"edge window running off the foil", 9, 35, 25, 0,
         {{X, 35}, {X, 36}, {X, 37}, {X, 38}, {X, 39}, {X, 40}, {X, 41}, {X, 42}, {X, 43}, {X, 44}, {X, 45}, {X, 46}, {X, 47},
          {Y, 25}, {Y, 26}, {Y, 27}, {Y, 28}, {Y, 29}, {Y, 30}, {Y, 31}, {Y, 32}, {Y, 33}, {Y, 34}, {Y, 35}, {Y, 36}, {Y, 37}}},
    };
    return cases;
}

class sim_Command : public ::testing::TestWithParam<CommandCase> {
protected:
    void SetUp() override
    {
        options = simtest::quietOptions(40, 30);
        // No grid rows or columns are sent at rate 0, so the answer can be expected at a fixed
        // place in the frame list.
        options.gridLineRate = 0.0;
        Scenario s;
        // The board gets its fingers from the scenario and the model gets them from setFingers.
        // Both must describe the same two fingers, since the expected values come from the model.
        // The first addDown leaves the strength at its default, which has to match the 1.0f below.
        s.addDown(0, 0.0, 0.3f, 0.4f);
        s.addDown(1, 0.0, 0.8f, 0.7f, 0.6f);
        board = std::make_unique<SimBoard>(options, s);
        model.configure(options);
        FoilFinger a{true, 0.3f, 0.4f, 1.0f};
        FoilFinger b{true, 0.8f, 0.7f, 0.6f};
        model.setFingers(a, b);
    }

    SimOptions options;
    std::unique_ptr<SimBoard> board;
    SimSignals model;
};

TEST_P(sim_Command, AnswerHasTheSampleLayoutOfItsCommand)
{
    const CommandCase& c = GetParam();
    StreamDecoder dec;
    simtest::drain(*board, 0, 5, nullptr, &dec); // one frame period before the command
    // The two pre-scales differ, 3 for the edges and 4 for the centre, so the selector check below
    // can tell which one was echoed.
    const auto out = simtest::outputReport(3, 4, c.command, c.p1, c.p2, c.p3, 77);
    ASSERT_TRUE(board->receiveOutputReport(out.data(), out.size()));
    simtest::drain(*board, 6, 35, nullptr, &dec);

    // The frame period after the command: X profile, Y profile, then the answer; later periods
    // carry profiles only.
    ASSERT_GE(dec.frames.size(), 5u);
    EXPECT_EQ(dec.frames[2].type, 1);
    EXPECT_EQ(dec.frames[3].type, 2);
    const DecodedFrame& a = dec.frames[4];
    ASSERT_EQ(a.type, c.command);
    for (std::size_t i = 5; i < dec.frames.size(); ++i) EXPECT_LE(dec.frames[i].type, 2) << "answered twice";

    // Command 9 samples edge lines and echoes the edge pre-scale; the grid commands 5 to 8 echo
    // the centre one.
    EXPECT_EQ(a.selector, c.command == 9 ? 3 : 4);
    EXPECT_EQ(a.param[0], c.p1);
    EXPECT_EQ(a.param[1], c.p2);
    EXPECT_EQ(a.param[2], c.p3);
    ASSERT_EQ(a.values.size(), c.samples.size());
    for (std::size_t i = 0; i < c.samples.size(); ++i) {
        const Sample s = c.samples[i];
        float expected = 0.0f;
        if (s.row == X) expected = model.cleanEdgeX(s.column);
        else if (s.row == Y) expected = model.cleanEdgeY(s.column);
        else expected = model.cleanGrid(s.row, s.column);
        // This checks the model itself: an index at or past the line count must give exactly 0.
        // For the X window from 35 on a 40-line foil, 35 to 39 are real lines and 40 to 47 read 0.
        if (s.row < 0 && s.column >= (s.row == X ? 40 : 30)) { EXPECT_EQ(expected, 0.0f); }
        // Rounding to a 16-bit word loses at most half a step, 0.5 / 32768 or about 0.000015; the
        // extra 1e-6 covers float arithmetic.
        EXPECT_NEAR(a.values[i], expected, 0.5f / 32768.0f + 1e-6f) << "sample " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(sim_Commands, sim_Command, ::testing::ValuesIn(commandCases()));

struct ReportStep {
    int command, sequence;
    bool answered; // an answer frame follows in the next frame period
};

struct AnswerRuleCase {
    const char* name;
    std::vector<ReportStep> steps;
};

TEST(sim_CommandRules, OnlyANewSequenceNumberAsksForAnAnswer)
{
    // A sequence number counts as new when it differs from the last one, not when it is larger,
    // which is why 0 after 255 is answered. The command number plays no part: 6 with the old
    // sequence 4 stays unanswered.
    const AnswerRuleCase cases[] = {
        {"the once-a-second repeat of the same report is not a new command",
         {{9, 1, true}, {9, 1, false}, {9, 1, false}, {9, 2, true}}},
        {"command 0 asks for nothing", {{0, 1, false}, {0, 2, false}, {7, 3, true}}},
        {"a new command with an old sequence number is not answered", {{5, 4, true}, {6, 4, false}}},
        {"the sequence number wraps", {{8, 255, true}, {8, 0, true}}},
    };
    for (const AnswerRuleCase& c : cases) {
        SCOPED_TRACE(c.name);
        SimOptions o = simtest::quietOptions();
        o.gridLineRate = 0.0;
        auto board = std::make_unique<SimBoard>(o, Scenario{});
        uint32_t t = 0;
        // The first frame period is drained and thrown away. After that each report goes in just
        // before tick t, so the pair due in t to t + 9 is the next one and carries the answer.
        simtest::drain(*board, t, t + 9, nullptr, nullptr);
        t += 10;
        for (const ReportStep& step : c.steps) {
            const auto out = simtest::outputReport(2, 1, step.command, 10, 3, 20, step.sequence);
            ASSERT_TRUE(board->receiveOutputReport(out.data(), out.size()));
            // A fresh decoder per step keeps the frame count to this one period: two profiles,
            // plus a third frame if the report was answered.
            StreamDecoder dec;
            simtest::drain(*board, t, t + 9, nullptr, &dec);
            t += 10;
            ASSERT_GE(dec.frames.size(), 2u);
            EXPECT_EQ(dec.frames.size() == 3u, step.answered) << "sequence " << step.sequence;
            if (dec.frames.size() == 3u) { EXPECT_EQ(dec.frames[2].type, step.command); }
        }
    }
}

TEST(sim_CommandRules, TheLatestCommandBeforeAFrameIsTheOneAnswered)
{
    SimOptions o = simtest::quietOptions();
    o.gridLineRate = 0.0;
    auto board = std::make_unique<SimBoard>(o, Scenario{});
    simtest::drain(*board, 0, 5, nullptr, nullptr);
    const auto first = simtest::outputReport(2, 1, 5, 10, 3, 20, 1);
    // Both reports arrive between two frame periods and both carry a new sequence number, so the
    // later one has to replace the first. Draining on to tick 25 covers a second period, where a
    // late answer to the first would show up.
    const auto second = simtest::outputReport(2, 1, 8, 12, 4, 9, 2);
    board->receiveOutputReport(first.data(), first.size());
    board->receiveOutputReport(second.data(), second.size());
    StreamDecoder dec;
    simtest::drain(*board, 6, 25, nullptr, &dec);
    int answers = 0;
    for (const DecodedFrame& f : dec.frames)
        if (f.type >= 5) {
            ++answers;
            EXPECT_EQ(f.type, 8);
            EXPECT_EQ(f.param[0], 12);
        }
    EXPECT_EQ(answers, 1);
}

TEST(sim_CommandRules, ShortOutputReportsAreRefusedAndChangeNothing)
{
    SimOptions o = simtest::quietOptions();
    auto board = std::make_unique<SimBoard>(o, Scenario{});
    const auto out = simtest::outputReport(9, 9, 9, 1, 1, 0, 5);
    // Eight bytes is one short of the minimum, and the null pointer comes with a plausible length,
    // so each call tests one reason for refusal.
    EXPECT_FALSE(board->receiveOutputReport(out.data(), 8));
    EXPECT_FALSE(board->receiveOutputReport(nullptr, 65));
    const BoardSettings s = board->settings();
    EXPECT_EQ(s.edgePreScale, 2);
    EXPECT_EQ(s.centrePreScale, 1);
    // No report can carry -1, so it stands for no command received yet and lets the first sequence
    // number count as new.
    EXPECT_EQ(s.sequence, -1);
    EXPECT_TRUE(board->receiveOutputReport(out.data(), 9)); // the shortest a board accepts
    EXPECT_EQ(board->settings().edgePreScale, 9);
}

} // namespace
