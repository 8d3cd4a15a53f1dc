// Runs a simulated board for a few frames and checks every report it hands out.
#pragma once
#include <cstddef>
#include <cstdint>

#include "FuzzCheck.h"
#include "qr7sim/Scenario.h"
#include "qr7sim/SimBoard.h"
#include "qr7sim/SimOptions.h"

namespace simfuzz {

inline void drain(qr7sim::SimBoard& board, qr7fuzz::Verdict& verdict)
{
    uint8_t report[64];
    std::size_t length = 0;
    for (int n = 0; n < 4096 && board.pollReport(report, &length); ++n) {
        verdict.require(length <= sizeof report, "a report fits 64 bytes");
        // A whole report is one fragment of a frame: a type the board sends and words that fit.
        if (length == sizeof report) {
            verdict.require(report[0] >= 1 && report[0] <= 9, "a fragment's type is 1..9");
            verdict.require(10 + 2 * report[9] <= 64, "a fragment's words fit its report");
        }
    }
}

// Scenario time advances to each of `ticks` (milliseconds, in order); an output report goes in
// half-way, as the link would send one.
inline void runBoard(const qr7sim::SimOptions& options, const qr7sim::Scenario& scenario,
                     const uint32_t* ticks, std::size_t count, qr7fuzz::Verdict& verdict)
{
    qr7sim::SimBoard board(options, scenario);
    board.start(0);
    for (std::size_t i = 0; i < count; ++i) {
        board.advanceTo(ticks[i]);
        drain(board, verdict);
        if (i == count / 2) {
            const uint8_t out[9] = {0, 0, 3, 1, 5, 0, 0, 0, 1};
            board.receiveOutputReport(out, sizeof out);
        }
    }
}

} // namespace simfuzz
