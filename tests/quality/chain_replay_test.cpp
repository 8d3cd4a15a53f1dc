// The chain's output, value for value: a fixed recording (tests/quality/data/chain-replay.log,
// taken from the simulator with chain-replay-moves.txt: one finger drawing, a pinch, two fingers
// side by side and one above the other, a tap) replayed through qr7-replay with a fixed
// calibration must print exactly the lines it printed when the recording was made. Work that
// makes the chain faster must leave this test untouched. A change that is meant to change
// outputs updates the expected count and hash, printed on failure, after checking the new lines
// (qr7-replay --recording chain-replay.log --settings chain-replay.ini).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "TempDir.h"

namespace {

constexpr std::size_t kExpectedLines = 2177;
constexpr uint64_t kExpectedHash = 0x78c0c24711926ac6ull; // FNV-1a 64 of the whole output

using qr7test::Spawn;

TEST(ChainReplayTest, FixedRecordingGivesTheSameOutputLines)
{
    qr7test::TempDir work;
    const std::string data = QR7_QUALITY_DATA;
    auto replay = Spawn({QR7_REPLAY_PATH, "--recording", data + "/chain-replay.log", "--settings",
                         data + "/chain-replay.ini"},
                        work.file("out.jsonl"), work.file("err.txt"));
    ASSERT_EQ(replay->wait(120000), 0);

    const std::string out = qr7test::readFile(work.file("out.jsonl"));
    uint64_t hash = 0xcbf29ce484222325ull;
    std::size_t lines = 0;
    for (unsigned char c : out) {
        hash = (hash ^ c) * 0x100000001b3ull;
        lines += c == '\n';
    }
    // Touches of one and of two fingers came out.
    EXPECT_NE(out.find("\"present\":true,\"sx\""), std::string::npos);
    EXPECT_NE(out.find("\"command\":7"), std::string::npos);
    char actual[32];
    std::snprintf(actual, sizeof actual, "0x%016llx", static_cast<unsigned long long>(hash));
    EXPECT_EQ(lines, kExpectedLines);
    EXPECT_EQ(hash, kExpectedHash) << "the output lines changed; their hash is now " << actual
                                   << "; first line: " << out.substr(0, out.find('\n'));
}

} // namespace
