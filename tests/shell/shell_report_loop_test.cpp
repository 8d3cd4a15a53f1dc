// Reassembly, scaling and dispatch of the board's fragment stream, and the per-run step cap.
#include "ShellFakes.h"

#include "stream/Logging.h"
#include "stream/ReportLoop.h"

#include <qr7platform/clock.h>

#include <gtest/gtest.h>

using namespace shelltest;

namespace {

// Feeds hand-built fragments through a ReportLoop whose queue, board, handler and front end are
// fakes, and checks what comes out. Each test pushes entries into the queue, calls RunReportLoop,
// then compares the noted dispatches, the board writes or the state left in the assembler. The
// rules for one stream sit in a table run by a parameterized test; the separate tests cover what
// concerns whole runs, such as a frame split over two of them and the cap on entries. loop works
// on the other members, so it is declared after them and destroyed first.
struct LoopRig {
    qr7::VirtualClock clock;
    FakeQueue queue;
    NotingHandler handler;
    FakeBoard board;
    NotingFrontEnd frontEnd;
    Logging recorder{clock};
    ReportLoop loop{queue, board, handler, recorder, frontEnd};
};

// offset counts words from the start of the frame with word 0, the divisor, included, so the
// fragment after one of two words has offset 2.
Fragment Frag(int type, int sequence, int more, int offset, std::vector<uint16_t> words, int selector = 0)
{
    Fragment f;
    f.type = type;
    f.selector = selector;
    f.sequence = sequence;
    f.more = more;
    f.offset = offset;
    f.words = std::move(words);
    return f;
}

// Consecutive numbers make a lost or shifted word show up when the values are compared.
std::vector<uint16_t> Ramp(int count, uint16_t first)
{
    std::vector<uint16_t> w;
    for (int i = 0; i < count; ++i) w.push_back(uint16_t(first + i));
    return w;
}

// One row of the table. The entries of a row go through a single run, so more than 100 of them
// would be left over by the cap. name becomes part of the test name, so it must be unique and hold
// only letters, digits and underscores.
struct StreamCase {
    const char* name;
    std::vector<Entry> entries;
    std::vector<Dispatch> expected;
    size_t boardWrites; // completed frames, dispatched or not
};

Entry Raw(Bytes b) { return EntryOf(b); }

std::vector<StreamCase> StreamCases()
{
    std::vector<StreamCase> cases;
    // Word 0 is the divisor and is not passed on as a value: 16 / 2 = 8 and 32 / 2 = 16. The frame
    // begins at sequence 9, as a first fragment may carry any number.
    cases.push_back({"scaled_by_word0",
                     {EntryOf(Frag(2, 9, 0, 0, {0x0002, 0x0010, 0x0020}))},
                     {{2, 0, {}, {8.0f, 16.0f}}},
                     1});
    cases.push_back({"word0_zero_scales_by_one",
                     {EntryOf(Frag(2, 9, 0, 0, {0x0000, 0x0010, 0x0020}))},
                     {{2, 0, {}, {16.0f, 32.0f}}},
                     1});
    cases.push_back({"single_word_gives_no_values",
                     {EntryOf(Frag(1, 0, 0, 0, {0x0005}))},
                     {{1, 0, {}, {}}},
                     1});
    // Word 0 is unsigned (0x8000 is not negative) and words are big-endian.
    cases.push_back({"unsigned_big_endian_words",
                     {EntryOf(Frag(1, 0, 0, 0, {0x8000, 0x4000, 0x0102}))},
                     {{1, 0, {}, {0.5f, 258.0f / 32768.0f}}},
                     1});
    // The reciprocal is rounded to float before the multiply: 10 × (1/3 as float) rounds
    // up to 3.33333349, where 10/3 would round to 3.33333325.
    cases.push_back({"reciprocal_rounded_before_multiply",
                     {EntryOf(Frag(1, 0, 0, 0, {3, 10}))},
                     {{1, 0, {}, {3.33333349f}}},
                     1});
    // The second offset is 2 because the first fragment brought two words, divisor included.
    cases.push_back({"sequence_wraps_255_to_0",
                     {EntryOf(Frag(1, 255, 1, 0, {1, 2})), EntryOf(Frag(1, 0, 0, 2, {3}))},
                     {{1, 0, {}, {2.0f, 3.0f}}},
                     1});
    // Offset 2 was due and 3 came. The last fragment would fit if the middle one had been taken
    // (sequence 6, offset 3 + 1 = 4), so the empty result shows that an abandoned frame is not
    // resumed.
    cases.push_back({"offset_one_word_too_high_abandons",
                     {EntryOf(Frag(1, 4, 1, 0, {1, 2})), EntryOf(Frag(1, 5, 1, 3, {3})),
                      EntryOf(Frag(1, 6, 0, 4, {4}))},
                     {},
                     0});
    // Type, selector and offset all fit here; only sequence 6 in place of 5 breaks the frame.
    cases.push_back({"sequence_gap_abandons",
                     {EntryOf(Frag(1, 4, 1, 0, {1, 2})), EntryOf(Frag(1, 6, 0, 2, {3}))},
                     {},
                     0});
    cases.push_back({"other_selector_abandons",
                     {EntryOf(Frag(1, 4, 1, 0, {1, 2}, 3)), EntryOf(Frag(1, 5, 0, 2, {3}, 4))},
                     {},
                     0});
    cases.push_back({"other_type_abandons",
                     {EntryOf(Frag(1, 4, 1, 0, {1, 2})), EntryOf(Frag(2, 5, 0, 2, {3}))},
                     {},
                     0});
    // A fragment at offset 0 needs no matching sequence: 40 after 10 begins a new frame. The
    // dropped type 1 half causes no board write, hence the count of 1.
    cases.push_back({"start_in_mid_frame_replaces_half_frame",
                     {EntryOf(Frag(1, 10, 1, 0, {1, 7})), EntryOf(Frag(2, 40, 1, 0, {1, 5})),
                      EntryOf(Frag(2, 41, 0, 2, {6}))},
                     {{2, 0, {}, {5.0f, 6.0f}}},
                     1});
    cases.push_back({"type_0_never_starts_a_frame",
                     {EntryOf(Frag(0, 0, 0, 0, {1, 2}))},
                     {},
                     0});
    // The board write needs only a complete frame, while the dispatch also needs a type in range.
    cases.push_back({"type_above_9_not_dispatched_but_board_values_sent",
                     {EntryOf(Frag(12, 0, 0, 0, {1, 2}))},
                     {},
                     1});
    cases.push_back({"empty_marker_carries_no_report",
                     {EmptyMarker(), EntryOf(Frag(1, 0, 0, 0, {1, 2}))},
                     {{1, 0, {}, {2.0f}}},
                     1});
    // An empty marker between two fragments is not a fragment: the frame goes on.
    cases.push_back({"empty_marker_inside_frame",
                     {EntryOf(Frag(1, 1, 1, 0, {1, 2})), EmptyMarker(), EntryOf(Frag(1, 2, 0, 2, {3}))},
                     {{1, 0, {}, {2.0f, 3.0f}}},
                     1});
    {
        // 9 × 27 + 13 = 256 words: the largest frame, 255 values. Word 0 = divisor 1, word k = k.
        std::vector<uint16_t> all = Ramp(256, 0);
        all[0] = 1;
        std::vector<Entry> e;
        for (int i = 0; i < 10; ++i) {
            // A 64-byte entry has room for (64 - 10) / 2 = 27 words after its header. The tenth
            // fragment starts at 243.
            const int from = i * 27;
            const int count = i < 9 ? 27 : 13;
            e.push_back(EntryOf(Frag(3, i, i < 9 ? 1 : 0, from,
                                     std::vector<uint16_t>(all.begin() + from, all.begin() + from + count))));
        }
        std::vector<float> v;
        for (int i = 1; i < 256; ++i) v.push_back(float(i));
        cases.push_back({"256_words_complete", e, {{3, 0, {0}, v}}, 1});
        // One more word overflows the 256-word frame.
        e.back() = EntryOf(Frag(3, 9, 0, 243, Ramp(14, 243)));
        // 243 + 14 = 257. The case pushed before holds its own copy of e, so the new last entry
        // does not change it.
        cases.push_back({"257_words_abandon", e, {}, 0});
    }
    {
        // Header says 28 words, the 64-byte entry holds 27.
        Fragment f = Frag(1, 1, 0, 2, Ramp(27, 1));
        // 28 words would need 10 + 56 = 66 bytes. Sequence and offset do continue the open frame,
        // so the count alone ends it.
        f.wordCountOverride = 28;
        cases.push_back({"word_count_past_entry_abandons",
                         {EntryOf(Frag(1, 0, 1, 0, {1, 2})), EntryOf(f)},
                         {},
                         0});
        Fragment s = Frag(1, 0, 0, 0, Ramp(27, 1));
        s.wordCountOverride = 28;
        cases.push_back({"start_with_word_count_past_entry_ignored", {EntryOf(s)}, {}, 0});
    }
    // The 8-byte entry is shorter than the 10-byte header. The fragment after it has the right
    // sequence and offset, yet completes nothing: unlike an empty marker, a truncated entry ends
    // the frame.
    cases.push_back({"entry_shorter_than_header_abandons",
                     {EntryOf(Frag(1, 0, 1, 0, {1, 2})), Raw({1, 0, 0, 0, 0, 0, 1, 0}),
                      EntryOf(Frag(1, 1, 0, 2, {3}))},
                     {},
                     0});
    // Exactly header + words, no padding: nothing beyond the entry is needed.
    {
        Fragment f = Frag(4, 0, 0, 0, {2, 4});
        f.padTo = 0;
        f.p[0] = 17;
        cases.push_back({"unpadded_entry", {EntryOf(f)}, {{4, 0, {17}, {2.0f}}}, 1});
    }
    {
        // Selector 200 and parameter 255 lie above 127 and would come out negative if the bytes
        // were read as signed.
        Fragment f = Frag(5, 0, 0, 0, {1, 9}, 200);
        f.p[0] = 1;
        f.p[1] = 2;
        f.p[2] = 3;
        f.p[3] = 255;
        Fragment g = f;
        g.type = 9;
        cases.push_back({"parameters_reach_handlers_5_to_9",
                         {EntryOf(f), EntryOf(g)},
                         {{5, 200, {1, 2, 3, 255}, {9.0f}}, {9, 200, {1, 2, 3, 255}, {9.0f}}},
                         2});
    }
    // An entry bigger than the 256-byte report buffer is skipped.
    Bytes big = Frag(1, 0, 0, 0, {1, 2}).bytes();
    // The first bytes still form a valid type 1 frame, so a type 1 dispatch would mean that the
    // entry had been cut to fit instead of skipped.
    big.resize(400, 0);
    cases.push_back({"entry_over_256_bytes_skipped",
                     {Entry{200, 2, big}, EntryOf(Frag(2, 0, 0, 0, {1, 3}))},
                     {{2, 0, {}, {3.0f}}},
                     1});
    return cases;
}

class shell_Stream : public testing::TestWithParam<StreamCase> {};

// gtest finds this through argument-dependent lookup, so it must stay in the namespace of
// StreamCase.
void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

TEST_P(shell_Stream, DispatchesExactlyTheCompletedFrames)
{
    const StreamCase& c = GetParam();
    LoopRig rig;
    for (const Entry& e : c.entries) rig.queue.Push(e);
    rig.loop.RunReportLoop();

    EXPECT_TRUE(rig.queue.entries.empty());
    // An ASSERT, because the loop below indexes dispatches by the expected count.
    ASSERT_EQ(rig.handler.dispatches.size(), c.expected.size());
    for (size_t i = 0; i < c.expected.size(); ++i) {
        EXPECT_EQ(rig.handler.dispatches[i], c.expected[i]) << "dispatch " << i;
    }
    ASSERT_EQ(rig.board.sent.size(), c.boardWrites);
    for (size_t i = 0; i < rig.board.sent.size(); ++i) {
        // The last field numbers the board writes from 1; the other four are the same for every
        // write.
        EXPECT_EQ(rig.board.sent[i], (BoardValues{7, 11, 22, 33, int(i) + 1}));
    }
    // 0 means that no frame is open, so a row that ends on a half frame would fail here.
    EXPECT_EQ(rig.loop.assembler().frameType(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, shell_Stream, testing::ValuesIn(StreamCases()),
                         [](const testing::TestParamInfo<StreamCase>& info) { return std::string(info.param.name); });

TEST(shell_ReportLoop, FrameSpreadOverTwoRunsCompletes)
{
    LoopRig rig;
    rig.queue.Push(Frag(2, 100, 1, 0, {2, 4}));
    rig.loop.RunReportLoop();
    EXPECT_TRUE(rig.handler.dispatches.empty());
    // The half frame is kept in the assembler between runs, which lets the second fragment
    // complete it: 4 / 2 = 2 and 6 / 2 = 3.
    EXPECT_EQ(rig.loop.assembler().frameType(), 2);

    rig.queue.Push(Frag(2, 101, 0, 2, {6}));
    rig.loop.RunReportLoop();
    ASSERT_EQ(rig.handler.dispatches.size(), 1u);
    EXPECT_EQ(rig.handler.dispatches[0].values, (std::vector<float>{2.0f, 3.0f}));
}

TEST(shell_ReportLoop, RunTakesAtMost100EntriesWhileTheQueueKeepsFilling)
{
    LoopRig rig;
    // The worker keeps the queue topped up while the loop takes from it.
    rig.queue.onTake = [](FakeQueue& q) {
        while (q.entries.size() < 5) q.Push(Frag(1, 0, 0, 0, {1, 2}));
    };
    // The refill keeps the queue from running dry, so only the cap lets this call return. The
    // second run counts afresh, which brings the total to 200.
    rig.loop.RunReportLoop();
    EXPECT_EQ(rig.queue.taken, 100);
    EXPECT_EQ(rig.handler.dispatches.size(), 100u);
    EXPECT_FALSE(rig.queue.entries.empty());

    rig.loop.RunReportLoop();
    EXPECT_EQ(rig.queue.taken, 200);
}

TEST(shell_ReportLoop, SkippedEntriesCountTowardTheCap)
{
    LoopRig rig;
    for (int i = 0; i < 60; ++i) rig.queue.Push(EmptyMarker());
    for (int i = 0; i < 60; ++i) rig.queue.Push(Frag(1, 0, 0, 0, {1, 2}));
    rig.loop.RunReportLoop();
    EXPECT_EQ(rig.queue.taken, 100);
    // The 60 markers use up 60 of the 100 steps and leave 40 for frames; the last 20 entries stay
    // queued.
    EXPECT_EQ(rig.handler.dispatches.size(), 40u);
}

TEST(shell_ReportLoop, ValuesOfTheLastFrameStayAfterCompletion)
{
    LoopRig rig;
    rig.queue.Push(Frag(1, 0, 0, 0, {2, 4, 6}));
    rig.queue.Push(Frag(1, 1, 1, 0, {1, 99})); // started, never finished
    rig.loop.RunReportLoop();
    // The new start resets the value count but not the values.
    EXPECT_EQ(rig.loop.assembler().valueCount(), 0);
    // These are 4 / 2 and 6 / 2 from the finished frame. The 99 of the open frame has not replaced
    // them, so a value count of 0 does not mean cleared values.
    EXPECT_EQ(rig.loop.assembler().values()[0], 2.0f);
    EXPECT_EQ(rig.loop.assembler().values()[1], 3.0f);
}

} // namespace
