// qr7-sim: runs a scenario on the simulated board in virtual time and prints what the board
// sends, one line per input report, one line per completed frame with its decoded values, and
// the truth behind each frame. For looking at the stream, not for driving a controller.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <qr7platform/command_line.h>

#include "qr7_version.h"
#include "qr7sim/SimBoard.h"

namespace {

void usage(std::FILE* to)
{
    std::fprintf(to,
                 "Usage: qr7-sim [--scenario NAME|FILE] [--options KEY=VALUE,...] [--ms N]\n"
                 "               [--command C,P1,P2,P3] [--frames-only]\n"
                 "Runs a scenario on the simulated board in virtual time and prints its report\n"
                 "stream, decoded.\n"
                 "\n"
                 "  --scenario NAME|FILE  a built-in scenario or a scenario file (default idle)\n"
                 "  --options KEY=VALUE,...  the simulator's options (below)\n"
                 "  --ms N                milliseconds of scenario time (default 100)\n"
                 "  --command C,P1,P2,P3  send this scan command to the board first\n"
                 "  --frames-only         print the completed frames only\n"
                 "  --help                this text\n"
                 "  --version             the suite's version\n"
                 "\n"
                 "Scenarios: %s\nOptions:\n%s",
                 qr7sim::Scenario::builtInNames(), qr7sim::simOptionHelp());
}

// Just enough reassembly to print frames: start fragment at offset 0, continuations in order.
struct Assembler {
    int type = 0;
    int words = 0;
    uint16_t word[256] = {};
    uint8_t header[6] = {};

    bool take(const uint8_t* r, std::size_t n)
    {
        if (n < 10) return false;
        const int count = r[9];
        if (10 + 2 * static_cast<std::size_t>(count) > n) {
            type = 0;
            return false;
        }
        if (r[0] != 0 && r[8] == 0) {
            type = r[0];
            words = 0;
            std::memcpy(header, r, 6);
        } else if (type == 0 || r[0] != type || r[8] != words) {
            type = 0;
            return false;
        }
        for (int i = 0; i < count && words < 256; ++i) word[words++] = static_cast<uint16_t>(r[10 + 2 * i] << 8 | r[11 + 2 * i]);
        return r[7] == 0;
    }
};

} // namespace

int main(int argc, char** argv)
{
    std::string scenarioName = "idle";
    std::string optionText;
    double ms = 100.0;
    bool framesOnly = false;
    int command[4] = {0, 0, 0, 0};
    bool sendCommand = false;
    const std::vector<std::string> args = qr7::commandLineArguments(argc, argv);
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == "--scenario" && hasValue) scenarioName = args[++i];
        else if (a == "--options" && hasValue) optionText = args[++i];
        else if (a == "--ms" && hasValue) ms = std::atof(args[++i].c_str());
        else if (a == "--frames-only") framesOnly = true;
        else if (a == "--command" && hasValue) {
            if (std::sscanf(args[++i].c_str(), "%d,%d,%d,%d", &command[0], &command[1], &command[2], &command[3]) != 4) {
                usage(stderr);
                return 2;
            }
            sendCommand = true;
        } else if (a == "--help" || a == "-h") {
            usage(stdout);
            return 0;
        } else if (a == "--version") {
            std::printf("qr7-sim %s\n", QR7_VERSION);
            return 0;
        } else {
            usage(stderr);
            return 2;
        }
    }
    qr7sim::SimOptions options;
    std::string unusedScenario;
    std::string error;
    if (!optionText.empty() &&
        !qr7sim::parseSimOptionString("sim:" + scenarioName + "," + optionText, options, unusedScenario, &error)) {
        std::fprintf(stderr, "qr7-sim: %s\n", error.c_str());
        return 2;
    }
    qr7sim::Scenario scenario;
    if (!qr7sim::Scenario::byNameOrFile(scenarioName, scenario, &error)) {
        std::fprintf(stderr, "qr7-sim: %s\n", error.c_str());
        return 2;
    }
    if (!(ms >= 0.0) || ms > 3.6e6) ms = 100.0;

    auto board = std::make_unique<qr7sim::SimBoard>(options, scenario);
    board->start(0);
    if (sendCommand) {
        uint8_t out[65] = {};
        out[1] = 1;
        out[2] = static_cast<uint8_t>(options.edgePreScale);
        out[3] = static_cast<uint8_t>(options.centrePreScale);
        for (int k = 0; k < 4; ++k) out[4 + k] = static_cast<uint8_t>(command[k]);
        out[8] = 1;
        board->receiveOutputReport(out, sizeof out);
    }
    Assembler assembler;
    const uint32_t end = static_cast<uint32_t>(ms);
    for (uint32_t tick = 0; tick <= end; ++tick) {
        board->advanceTo(tick);
        uint8_t r[64];
        std::size_t n = 0;
        while (board->pollReport(r, &n)) {
            if (!framesOnly) {
                std::printf("R %u len=%zu", tick, n);
                if (n >= 10) {
                    std::printf(" type=%u sel=%u p=%u,%u,%u,%u seq=%u more=%u off=%u n=%u :", r[0], r[1], r[2], r[3],
                                r[4], r[5], r[6], r[7], r[8], r[9]);
                    for (std::size_t i = 10; i + 1 < n && i < 10 + 2 * static_cast<std::size_t>(r[9]); i += 2)
                        std::printf(" %04x", static_cast<unsigned>(r[i] << 8 | r[i + 1]));
                }
                std::printf("\n");
            }
            if (assembler.take(r, n) && assembler.words > 1) {
                const double div = assembler.word[0] != 0 ? assembler.word[0] : 1.0;
                std::printf("F %u type=%u sel=%u p=%u,%u,%u n=%d :", tick, assembler.header[0], assembler.header[1],
                            assembler.header[2], assembler.header[3], assembler.header[4], assembler.words - 1);
                for (int i = 1; i < assembler.words; ++i) std::printf(" %.5f", assembler.word[i] / div);
                std::printf("\n");
                assembler.type = 0;
            }
        }
        qr7sim::SimTruth t;
        while (board->popTruth(t)) {
            std::printf("T %u type=%u frame=%u seq=%u", t.tickMs, t.type, t.frameIndex, t.firstSequence);
            for (int f = 0; f < 2; ++f) {
                if (t.finger[f].valid)
                    std::printf(" f%d screen=%.4f,%.4f foil=%.4f,%.4f", f + 1, t.finger[f].screenX,
                                t.finger[f].screenY, t.finger[f].foilX, t.finger[f].foilY);
                else
                    std::printf(" f%d up", f + 1);
            }
            std::printf("\n");
        }
    }
    return 0;
}
