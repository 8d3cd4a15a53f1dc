// Arbitrary text as the simulator's selection string (what follows --board): it parses or is
// refused with a message, every accepted value lies in its documented range, and a board built
// from accepted options runs and hands out well-formed reports.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "SimBoardRun.h"

namespace {

void check(bool ok)
{
    if (!ok) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    qr7sim::SimOptions options;
    std::string scenarioName;
    std::string error;
    if (!qr7sim::parseSimOptionString(text, options, scenarioName, &error)) {
        check(!error.empty());
        return 0;
    }
    check(!scenarioName.empty());
    check(options.linesX >= qr7sim::kMinLines && options.linesX <= qr7sim::kMaxLines);
    check(options.linesY >= qr7sim::kMinLines && options.linesY <= qr7sim::kMaxLines);
    check(options.frameRate >= 1.0 && options.frameRate <= 1000.0);
    check(options.scaleDivisor >= 1 && options.scaleDivisor <= 65535);
    check(options.faults.shortLength >= 0 && options.faults.shortLength <= 63);
    check(options.mounting.quarterTurns >= 0 && options.mounting.quarterTurns <= 3);

    // A finger down from the start, so the accepted options shape real touch frames.
    qr7sim::Scenario scenario;
    scenario.addDown(0, 0.0, 0.3f, 0.6f);
    scenario.addDown(1, 0.0, 0.7f, 0.2f, 2.0f);
    const uint32_t ticks[] = {10, 20, 30};
    simfuzz::runBoard(options, scenario, ticks, sizeof ticks / sizeof ticks[0]);
    return 0;
}
