// Every fuzz target's seeds, and a fixed batch of pseudo-random mutations of them, through the
// target's own check (fuzz/FuzzCheck.h): each input must keep every property the target's parser
// guarantees, the seeds must be taken or refused as the table says, and some mutations must be
// taken too, so the checks of a taken input really run. Every build runs it (the sanitizer
// build and the Windows cross-build too), so what the fuzzing campaign starts from is checked
// every time.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <random>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FuzzCheck.h"
#include "FuzzSeeds.h"

namespace {

struct Target {
    const char* name;     // the fuzz target (fuzz/*/CMakeLists.txt)
    const char* seeds;    // its seed folder under fuzz/
    qr7fuzz::Check check;
    std::string alphabet; // the bytes that matter to its parser, for the mutations
    unsigned arbitraryOneIn;
    int rounds;
    std::set<std::string> refused; // seeds the target must refuse; it must take every other
};

// A byte string with its zero bytes.
template <std::size_t N>
std::string bytes(const char (&text)[N])
{
    return std::string(text, N - 1);
}

// Digits, separators and the letters of the simulator's keys and scenario names.
const char kSimText[] = ",=:-.\n #0123456789eupsimxhdlr";
// What the settings file is made of: keys, values, sections, comments, line ends.
const char kSettingsText[] = "=\n\r[]#;\" \t-+.0123456789eE";
// Report descriptor item prefixes (usage page, usage, extents, sizes, counts, main items,
// collections, report ID, push and pop).
const char kDescriptorItems[] = "\x05\x06\x09\x15\x25\x26\x75\x95\x81\x91\xb1\xa1\xc0\x85\xa4\xb4\x01\x02\x40";
// Small words, and 999 (0x03E7) for the closing marker.
const char kWireBytes[] = "\x00\x01\x02\x03\xe7\x7f\x80\xff";
// The bridge's word ("host,port,flag"), its end and finger statuses.
const char kTuioBytes[] = ",.0123456789\x00\x01\x02\xe7\x03";
// Command-line words, split at zero bytes.
const char kCommandLine[] = "-\x00" "abdeghilmnoprstuxy:,=0123456789";

const Target kTargets[] = {
    {"fuzz_link_hid_descriptor", "link/seeds/hid_descriptor", qr7fuzz::checkHidDescriptor,
     bytes(kDescriptorItems), 3, 300, {}},
    {"output_wire_fuzz", "output/seeds/wire", qr7fuzz::checkTouchWire, bytes(kWireBytes), 2, 300, {}},
    {"tuio_fuzz", "tuio/seeds/tuio", qr7fuzz::checkTuioBridge, bytes(kTuioBytes), 3, 300, {}},
    {"sim_options_fuzz", "sim/seeds/options", qr7fuzz::checkSimOptions, bytes(kSimText), 3, 300, {}},
    {"sim_scenario_fuzz", "sim/seeds/scenario", qr7fuzz::checkSimScenario, bytes(kSimText), 3, 300, {}},
    {"shell_command_line_fuzz", "shell/seeds/command_line", qr7fuzz::checkCommandLine, bytes(kCommandLine), 3, 300,
     {"bad_values"}},
    {"shell_report_stream_fuzzer", "shell/seeds/report_stream", qr7fuzz::checkReportStream, "", 1, 300, {}},
    // Seeds that play nothing: a negative data length, a first record stamped more than a day
    // later, a data length past the playback buffer, a record cut short.
    {"shell_recording_file_fuzzer", "shell/seeds/recording_file", qr7fuzz::checkRecordingFile, "", 1, 300,
     {"290c5fab53b15c268fa6b9b2ee08ebfdd32bc0f6", "35c377af82d24967cbc18e597a2ac40cbfe04066",
      "95dd6eaa259e5d04a0ac97f92bbe1da5775f407b", "980044d77fd83be0f1523082d82f97a46a1e59ab"}},
    {"settings_text_fuzzer", "settings/seeds/settings_file", qr7fuzz::checkSettingsText, bytes(kSettingsText), 4, 200, {}},
    {"settings_file_fuzzer", "settings/seeds/settings_file", qr7fuzz::checkSettingsFile, bytes(kSettingsText), 4, 200, {}},
};

void PrintTo(const Target& t, std::ostream* os) { *os << t.name; }

class FuzzSeedReplay : public ::testing::TestWithParam<Target> {};

TEST_P(FuzzSeedReplay, SeedsAndMutationsKeepTheTargetsProperties)
{
    const Target& t = GetParam();
    const auto seeds = qr7test::readSeeds(std::string(QR7_FUZZ_DIR) + "/" + t.seeds);
    ASSERT_FALSE(seeds.empty()) << t.seeds;

    std::set<std::string> names;
    for (const auto& s : seeds) {
        names.insert(s.name);
        qr7fuzz::Verdict verdict;
        t.check(s.bytes.data(), s.bytes.size(), verdict);
        EXPECT_TRUE(verdict.ok()) << "seed " << s.name << ": " << verdict.broken();
        EXPECT_EQ(verdict.accepted(), t.refused.count(s.name) == 0)
            << "seed " << s.name << (verdict.accepted() ? " was taken" : " was refused");
    }
    for (const auto& r : t.refused) EXPECT_EQ(names.count(r), 1u) << "no seed " << r << " in " << t.seeds;

    std::mt19937 rng(777);
    int taken = 0;
    for (int round = 0; round < t.rounds; ++round) {
        const std::vector<uint8_t> input = qr7test::mutateSeed(seeds, t.alphabet, t.arbitraryOneIn, rng);
        qr7fuzz::Verdict verdict;
        t.check(input.data(), input.size(), verdict);
        EXPECT_TRUE(verdict.ok()) << "mutation " << round << " (" << input.size() << " bytes): " << verdict.broken();
        taken += verdict.accepted();
        if (!verdict.ok()) break;
    }
    EXPECT_GT(taken, 0) << "no mutation was taken: the checks of a taken input never ran";
    std::printf("%s: %zu seeds, %d of %d mutations taken\n", t.name, seeds.size(), taken, t.rounds);
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzSeedReplay, ::testing::ValuesIn(kTargets),
                         [](const ::testing::TestParamInfo<Target>& info) { return std::string(info.param.name); });

} // namespace
