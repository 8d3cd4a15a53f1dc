// The output report with which the controller steers its board: the two pre-scale settings and
// the scan command with its three parameters and sequence number. The one definition for both
// sides: the controller's link writes it, the simulated board (and qr7-sim) reads it.
//
// Output length bytes, report-ID byte included (9 to 65):
//   0 report id (0)   1 always 1   2 edge pre-scale   3 centre pre-scale   4 command
//   5 p1   6 p2   7 p3   8 sequence   9.. zero
// Each value is the low byte of the controller's value.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qr7wire {

constexpr std::size_t kBoardOutputReportId = 0, kBoardOutputFixed = 1, kBoardOutputEdgePreScale = 2,
                      kBoardOutputCentrePreScale = 3, kBoardOutputCommand = 4, kBoardOutputP1 = 5,
                      kBoardOutputP2 = 6, kBoardOutputP3 = 7, kBoardOutputSequence = 8;
// The shortest and the longest output report a board may have (report-ID byte included).
constexpr std::size_t kBoardOutputMinLength = kBoardOutputSequence + 1;
constexpr std::size_t kBoardOutputMaxLength = 65;
constexpr uint8_t kBoardOutputFixedValue = 1;

static_assert(kBoardOutputMinLength == 9, "the board values end at byte 8");
static_assert(kBoardOutputP1 + 1 == kBoardOutputP2 && kBoardOutputP2 + 1 == kBoardOutputP3 &&
                  kBoardOutputP3 + 1 == kBoardOutputSequence,
              "p1, p2, p3 and the sequence follow the command");

// What one output report carries.
struct BoardOutputValues {
    uint8_t edgePreScale = 0;
    uint8_t centrePreScale = 0;
    uint8_t command = 0;
    uint8_t p1 = 0;
    uint8_t p2 = 0;
    uint8_t p3 = 0;
    uint8_t sequence = 0;
};

// Fills out[0 .. length-1] (length at least kBoardOutputMinLength): the values, zeros after them.
inline void encodeBoardOutputReport(const BoardOutputValues& v, uint8_t* out, std::size_t length)
{
    std::memset(out, 0, length);
    out[kBoardOutputReportId] = 0;
    out[kBoardOutputFixed] = kBoardOutputFixedValue;
    out[kBoardOutputEdgePreScale] = v.edgePreScale;
    out[kBoardOutputCentrePreScale] = v.centrePreScale;
    out[kBoardOutputCommand] = v.command;
    out[kBoardOutputP1] = v.p1;
    out[kBoardOutputP2] = v.p2;
    out[kBoardOutputP3] = v.p3;
    out[kBoardOutputSequence] = v.sequence;
}

// False when the report is too short to carry the values.
inline bool decodeBoardOutputReport(const uint8_t* in, std::size_t length, BoardOutputValues* v)
{
    if (in == nullptr || length < kBoardOutputMinLength) return false;
    v->edgePreScale = in[kBoardOutputEdgePreScale];
    v->centrePreScale = in[kBoardOutputCentrePreScale];
    v->command = in[kBoardOutputCommand];
    v->p1 = in[kBoardOutputP1];
    v->p2 = in[kBoardOutputP2];
    v->p3 = in[kBoardOutputP3];
    v->sequence = in[kBoardOutputSequence];
    return true;
}

} // namespace qr7wire
