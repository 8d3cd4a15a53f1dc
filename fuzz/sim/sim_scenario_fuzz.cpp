// Arbitrary text as a scenario file: it parses or is refused with a message naming the line;
// an accepted scenario puts every finger inside the screen with a strength in 0..4 at any
// time, and drives a simulated board through its key frames.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "FuzzCheck.h"
#include "SimBoardRun.h"

namespace {

void checkFingers(const qr7sim::Scenario& s, double timeMs, qr7fuzz::Verdict& verdict)
{
    for (int f = 0; f < 2; ++f) {
        const qr7sim::FingerState st = s.finger(f, timeMs);
        if (!st.down) continue;
        verdict.require(st.x >= 0.0f && st.x <= 1.0f && st.y >= 0.0f && st.y <= 1.0f, "a finger is inside the screen");
        verdict.require(st.strength >= 0.0f && st.strength <= 4.0f, "a finger's strength is in 0..4");
    }
}

} // namespace

void qr7fuzz::checkSimScenario(const uint8_t* data, std::size_t size, Verdict& verdict)
{
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    qr7sim::Scenario scenario;
    std::string error;
    if (!qr7sim::Scenario::parse(in, scenario, &error)) {
        verdict.require(error.rfind("scenario line ", 0) == 0, "a refusal names the line");
        return;
    }
    verdict.accept();
    const double end = scenario.durationMs();
    verdict.require(std::isfinite(end) && end >= 0.0, "the duration is finite and not negative");
    // Before, at, between and after the key frames.
    const double times[] = {0.0, end * 0.25, end * 0.5, end * 0.75, end, end + 1.0, std::nextafter(end, 0.0)};
    for (double t : times) checkFingers(scenario, t, verdict);

    // The board over the first 60 ms of scenario time and around its end (a board skips what
    // lies more than a second behind, so a far end costs no more than a near one).
    qr7sim::SimOptions options;
    const uint32_t last = end < 4.0e9 ? static_cast<uint32_t>(end) : 4000000000u;
    const uint32_t ticks[] = {20, 40, 60, last > 60 ? last : 61, (last > 60 ? last : 61) + 20};
    simfuzz::runBoard(options, scenario, ticks, sizeof ticks / sizeof ticks[0], verdict);
}
