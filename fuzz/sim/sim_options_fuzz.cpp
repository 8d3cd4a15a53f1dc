// Arbitrary text as the simulator's selection string (what follows --board): it parses or is
// refused with a message, every accepted value lies in its documented range, and a board built
// from accepted options runs and hands out well-formed reports.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzCheck.h"
#include "SimBoardRun.h"

void qr7fuzz::checkSimOptions(const uint8_t* data, std::size_t size, Verdict& verdict)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    qr7sim::SimOptions options;
    std::string scenarioName;
    std::string error;
    if (!qr7sim::parseSimOptionString(text, options, scenarioName, &error)) {
        verdict.require(!error.empty(), "a refusal says why");
        return;
    }
    verdict.accept();
    verdict.require(!scenarioName.empty(), "an accepted selection names its scenario");
    verdict.require(options.linesX >= qr7sim::kMinLines && options.linesX <= qr7sim::kMaxLines, "X lines in range");
    verdict.require(options.linesY >= qr7sim::kMinLines && options.linesY <= qr7sim::kMaxLines, "Y lines in range");
    verdict.require(options.frameRate >= 1.0 && options.frameRate <= 1000.0, "frame rate in 1..1000");
    verdict.require(options.scaleDivisor >= 1 && options.scaleDivisor <= 65535, "scale divisor in 1..65535");
    verdict.require(options.faults.shortLength >= 0 && options.faults.shortLength <= 63, "short length in 0..63");
    verdict.require(options.mounting.quarterTurns >= 0 && options.mounting.quarterTurns <= 3,
                    "quarter turns in 0..3");

    // A finger down from the start, so the accepted options shape real touch frames.
    qr7sim::Scenario scenario;
    scenario.addDown(0, 0.0, 0.3f, 0.6f);
    scenario.addDown(1, 0.0, 0.7f, 0.2f, 2.0f);
    const uint32_t ticks[] = {10, 20, 30};
    simfuzz::runBoard(options, scenario, ticks, sizeof ticks / sizeof ticks[0], verdict);
}
