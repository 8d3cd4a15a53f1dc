// Injected faults do what they say, and the same seed gives the same stream byte for byte.
#include <gtest/gtest.h>

#include <cstdlib>

#include "SimStreamDecoder.h"

using namespace qr7sim;
using simtest::RawReport;
using simtest::StreamDecoder;

namespace {

// A probability of 0 switches that fault off, and the test uses the same zeros to decide which
// counts can be checked exactly.
struct FaultCase {
    const char* name;
    double drop, repeat, reorder, shortP;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

// The first four cases isolate one fault each. With all of them mixed, sequence numbers no longer
// tell the faults apart, so that case checks the shortened reports exactly and the rest through
// totals.
const FaultCase kFaultCases[] = {
    {"drop", 0.05, 0.0, 0.0, 0.0},
    {"repeat", 0.0, 0.05, 0.0, 0.0},
    {"reorder", 0.0, 0.0, 0.05, 0.0},
    {"short", 0.0, 0.0, 0.0, 0.05},
    {"all at once", 0.03, 0.03, 0.03, 0.03},
};

SimOptions faulty(const FaultCase& c, uint64_t seed)
{
    SimOptions o;
    o.seed = seed;
    o.faults.dropProbability = c.drop;
    o.faults.repeatProbability = c.repeat;
    o.faults.reorderProbability = c.reorder;
    o.faults.shortProbability = c.shortP;
    // Twenty bytes hold the 10-byte header and five data words, so a shortened report still has
    // its sequence number in byte 6, which the test reads without checking the length.
    o.faults.shortLength = 20;
    return o;
}

// Each call builds a new board, so counters and random choices start afresh and two runs with
// equal options can be compared. The counters are read after the drain and cover the whole run.
std::vector<RawReport> run(const SimOptions& o, SimCounters* counters, StreamDecoder* dec = nullptr)
{
    Scenario s;
    Scenario::builtIn("drag", s);
    auto board = std::make_unique<SimBoard>(o, s);
    std::vector<RawReport> raw;
    simtest::drain(*board, 1900, 3000, &raw, dec);
    if (counters != nullptr) *counters = board->counters();
    return raw;
}

class sim_Fault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(sim_Fault, TheStreamShowsExactlyTheInjectedFaults)
{
    const FaultCase c = GetParam();
    SimCounters n;
    StreamDecoder dec;
    const std::vector<RawReport> raw = run(faulty(c, 11), &n, &dec);
    // Read the faults back from the sequence numbers alone.
    int gaps = 0, repeats = 0, swaps = 0, shorts = 0;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i].bytes.size() < 64) {
            ++shorts;
            EXPECT_EQ(raw[i].bytes.size(), 20u);
        }
        if (i == 0) continue;
        const uint8_t prev = raw[i - 1].bytes[6];
        const uint8_t cur = raw[i].bytes[6];
        if (raw[i].bytes == raw[i - 1].bytes) ++repeats;
        else if (cur == static_cast<uint8_t>(prev - 1)) ++swaps;
        else if (cur != static_cast<uint8_t>(prev + 1) && c.reorder == 0.0 && c.repeat == 0.0)
            gaps += static_cast<uint8_t>(cur - prev - 1);
    }
    EXPECT_EQ(shorts, static_cast<int>(n.reportsShortened));
    if (c.reorder == 0.0 && c.repeat == 0.0) { EXPECT_EQ(gaps, static_cast<int>(n.fragmentsDropped)); }
    if (c.drop == 0.0 && c.reorder == 0.0) { EXPECT_EQ(repeats, static_cast<int>(n.fragmentsRepeated)); }
    if (c.drop == 0.0 && c.repeat == 0.0) { EXPECT_EQ(swaps, static_cast<int>(n.fragmentsReordered)); }
    // A fragment held back for reordering may still be waiting for its successor at the end.
    const long expectedReports = static_cast<long>(n.fragmentsMade - n.fragmentsDropped + n.fragmentsRepeated);
    EXPECT_LE(std::labs(static_cast<long>(raw.size()) - expectedReports), c.reorder > 0.0 ? 1L : 0L);
    EXPECT_GT(n.fragmentsDropped + n.fragmentsRepeated + n.fragmentsReordered + n.reportsShortened, 10u);
    EXPECT_EQ(c.drop > 0.0, n.fragmentsDropped > 0);
    EXPECT_EQ(c.repeat > 0.0, n.fragmentsRepeated > 0);
    EXPECT_EQ(c.reorder > 0.0, n.fragmentsReordered > 0);
    EXPECT_EQ(c.shortP > 0.0, n.reportsShortened > 0);
    // A receiver loses frames but never completes a damaged one.
    EXPECT_GT(dec.abandoned + dec.rejected, 0);
    EXPECT_GT(dec.frames.size(), 10u) << "frames still get through";
    for (const simtest::DecodedFrame& f : dec.frames) {
        const std::size_t expected = f.type == 1 || f.type == 3 ? 40u : 30u;
        EXPECT_EQ(f.values.size(), expected) << "type " << f.type;
    }
}

TEST_P(sim_Fault, TheSameSeedGivesTheSameStreamAndAnotherSeedAnother)
{
    const FaultCase c = GetParam();
    const std::vector<RawReport> a = run(faulty(c, 5), nullptr);
    const std::vector<RawReport> b = run(faulty(c, 5), nullptr);
    const std::vector<RawReport> other = run(faulty(c, 6), nullptr);
    // Equal sizes are required first, since the loop uses one index for both streams. Comparing
    // the ticks as well pins down when a report comes, not just what it holds.
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        ASSERT_EQ(a[i].tick, b[i].tick);
        ASSERT_EQ(a[i].bytes, b[i].bytes) << "report " << i;
    }
    // A different length already settles it; otherwise the loop stops at the first report that
    // differs, and the index stays inside both vectors.
    bool differs = a.size() != other.size();
    for (std::size_t i = 0; !differs && i < a.size(); ++i) differs = a[i].bytes != other[i].bytes;
    EXPECT_TRUE(differs);
}

// GoogleTest accepts letters, digits and underscores in a test name, so the spaces are replaced:
// "all at once" becomes "all_at_once".
INSTANTIATE_TEST_SUITE_P(sim_Faults, sim_Fault, ::testing::ValuesIn(kFaultCases),
                         [](const ::testing::TestParamInfo<FaultCase>& i) {
                             std::string n = i.param.name;
                             for (char& ch : n)
                                 if (ch == ' ') ch = '_';
                             return n;
                         });

TEST(sim_Faults, NoFaultsMeansAnUnbrokenStream)
{
    SimCounters n;
    StreamDecoder dec;
    const std::vector<RawReport> raw = run(SimOptions{}, &n, &dec);
    EXPECT_EQ(raw.size(), n.fragmentsMade);
    EXPECT_EQ(dec.abandoned, 0);
    EXPECT_EQ(dec.rejected, 0);
    // Equality here also means that the run did not end in the middle of a frame.
    EXPECT_EQ(dec.frames.size(), n.framesSent);
}

TEST(sim_Faults, ASilentBoardSendsNothingInItsSpanAndThenCarriesOn)
{
    SimOptions o;
    o.faults.silentFromMs = 200.0;
    o.faults.silentToMs = 500.0;
    auto board = std::make_unique<SimBoard>(o, Scenario{});
    std::vector<RawReport> raw;
    simtest::drain(*board, 0, 800, &raw, nullptr);
    int before = 0, during = 0, after = 0;
    // The conditional picks one of the three counters as an lvalue and the increment applies to
    // it. The silent span is half open: tick 200 belongs to it and tick 500 is already after it.
    for (const RawReport& r : raw) (r.tick < 200 ? before : r.tick < 500 ? during : after)++;
    EXPECT_GT(before, 0);
    EXPECT_EQ(during, 0);
    EXPECT_GT(after, 0);
    // Silence is not an unplug: the board stays connected and just sends nothing.
    EXPECT_TRUE(board->plugged());
}

TEST(sim_Faults, UnplugAndReplugOnScheduleIsAFreshPowerUp)
{
    SimOptions o;
    o.faults.unplugAtMs = 300.0;
    o.faults.replugAtMs = 600.0;
    auto board = std::make_unique<SimBoard>(o, Scenario{});
    const uint32_t generation = board->generation();
    const auto out = simtest::outputReport(7, 5, 0, 0, 0, 0, 3);
    ASSERT_TRUE(board->receiveOutputReport(out.data(), out.size()));
    std::vector<RawReport> raw;
    simtest::drain(*board, 0, 299, &raw, nullptr);
    ASSERT_FALSE(raw.empty());
    // Byte 1 echoes the edge or the centre pre-scale depending on the last frame's type, so either
    // value shows that the report took effect.
    EXPECT_EQ(raw.back().bytes[1] == 7 || raw.back().bytes[1] == 5, true);
    // Time has to be moved to the unplug moment before the state is checked, as the schedule is
    // carried out while the board advances.
    board->advanceTo(300);
    EXPECT_FALSE(board->plugged());
    EXPECT_FALSE(board->receiveOutputReport(out.data(), out.size()));
    raw.clear();
    simtest::drain(*board, 300, 599, &raw, nullptr);
    EXPECT_TRUE(raw.empty());
    simtest::drain(*board, 600, 700, &raw, nullptr);
    ASSERT_FALSE(raw.empty());
    EXPECT_TRUE(board->plugged());
    // The generation grows on a replug, which lets a caller tell the new connection from the old
    // one even though the board object is the same.
    EXPECT_GT(board->generation(), generation);
    EXPECT_EQ(raw.front().tick, 600u);
    EXPECT_EQ(raw.front().bytes[6], 0) << "sequence restarts";
    EXPECT_EQ(raw.front().bytes[1], 2) << "pre-scale echo back to its power-up value";
    // The earlier sequence number 3 is forgotten together with the pre-scales.
    EXPECT_EQ(board->settings().sequence, -1);
}

} // namespace
