// The chain's output, value for value: a fixed recording (tests/quality/data/chain-replay.log,
// taken from the simulator with chain-replay-moves.txt: one finger drawing, a pinch, two fingers
// side by side and one above the other, a tap) replayed through qr7-replay with a fixed
// calibration must print exactly the lines kept in tests/quality/data/chain-replay.jsonl. Work
// that makes the chain faster must leave this test untouched. A change that is meant to change
// outputs writes the file again after checking the new lines (the failure names the first line
// that differs):
//   qr7-replay --recording chain-replay.log --settings chain-replay.ini > chain-replay.jsonl
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "RunProgram.h"
#include "TempDir.h"

namespace {

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
#ifdef _WIN32
        // Standard output in text mode ends every line with CR LF.
        if (!line.empty() && line.back() == '\r') line.pop_back();
#endif
        lines.push_back(line);
    }
    return lines;
}

#ifdef _WIN32
// The line with the numbers of its "sx" and "sy" fields taken out (into `values`).
std::string WithoutScreenFloats(const std::string& line, std::vector<float>* values)
{
    std::string rest;
    std::size_t at = 0;
    for (;;) {
        const std::size_t x = line.find("\"sx\":", at);
        const std::size_t y = line.find("\"sy\":", at);
        const std::size_t key = std::min(x, y);
        if (key == std::string::npos) break;
        const std::size_t number = key + 5;
        char* end = nullptr;
        values->push_back(std::strtof(line.c_str() + number, &end));
        rest += line.substr(at, number - at) + "#";
        at = static_cast<std::size_t>(end - line.c_str());
    }
    return rest + line.substr(at);
}

// Float steps between two finite floats of one sign.
long FloatSteps(float a, float b)
{
    int32_t ia = 0, ib = 0;
    std::memcpy(&ia, &a, sizeof ia);
    std::memcpy(&ib, &b, sizeof ib);
    return std::labs(static_cast<long>(ia) - static_cast<long>(ib));
}

// The Windows C library's atan2f, sinf and cosf (the pair smoothing's polar form) round some
// results to a neighbouring float: there the screen positions "sx" and "sy" may differ by up to
// two float steps. Every value the chain delivers (block, pipe, device report, X and Y) and all
// the rest of the line must still be the same.
bool SameUpToScreenFloatSteps(const std::string& expected, const std::string& actual)
{
    std::vector<float> e, a;
    if (WithoutScreenFloats(expected, &e) != WithoutScreenFloats(actual, &a) || e.size() != a.size()) return false;
    for (std::size_t i = 0; i < e.size(); ++i) {
        if (FloatSteps(e[i], a[i]) > 2) return false;
    }
    return true;
}
#endif

// Where two outputs part, said for a reader: empty when they are the same.
std::string FirstDifference(const std::vector<std::string>& expected, const std::vector<std::string>& actual)
{
    for (std::size_t i = 0; i < expected.size() || i < actual.size(); ++i) {
        std::ostringstream s;
        if (i >= actual.size()) {
            s << "the output ends after " << actual.size() << " lines; expected line " << i + 1 << ":\n  "
              << expected[i];
        } else if (i >= expected.size()) {
            s << "the output has more than the " << expected.size() << " expected lines; line " << i + 1
              << ":\n  " << actual[i];
        } else if (expected[i] != actual[i]
#ifdef _WIN32
                   && !SameUpToScreenFloatSteps(expected[i], actual[i])
#endif
        ) {
            s << "line " << i + 1 << " of " << expected.size() << " differs:\n  expected: " << expected[i]
              << "\n  actual:   " << actual[i];
        } else {
            continue;
        }
        return s.str();
    }
    return "";
}

TEST(ChainReplayTest, FixedRecordingGivesTheSameOutputLines)
{
    qr7test::TempDir work;
    const std::string data = QR7_QUALITY_DATA;
    const std::vector<std::string> expected = Lines(qr7test::readFile(data + "/chain-replay.jsonl"));
    ASSERT_GT(expected.size(), 1000u) << "the expected lines are missing: " << data << "/chain-replay.jsonl";

    ASSERT_EQ(qr7test::runProgram({QR7_REPLAY_PATH, "--recording", data + "/chain-replay.log", "--settings",
                                   data + "/chain-replay.ini"},
                                  work.file("out.jsonl"), work.file("err.txt"), 120000),
              0)
        << qr7test::readFile(work.file("err.txt"));
    const std::string out = qr7test::readFile(work.file("out.jsonl"));

    // Touches of one and of two fingers came out.
    EXPECT_NE(out.find("\"present\":true,\"sx\""), std::string::npos);
    EXPECT_NE(out.find("\"command\":7"), std::string::npos);
    const std::string difference = FirstDifference(expected, Lines(out));
    EXPECT_TRUE(difference.empty()) << "the output lines changed: " << difference;
}

} // namespace
