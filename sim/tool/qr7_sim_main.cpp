// qr7-sim: runs a scenario on the simulated board in virtual time and prints what the board
// sends, one line per input report, one line per completed frame with its decoded values, and
// the truth behind each frame. For looking at the stream, not for driving a controller.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <qr7platform/command_line.h>

#include "qr7_version.h"
#include "qr7sim/SimBoard.h"
#include "wire/BoardFragment.h"
#include "wire/BoardOutputReport.h"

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
    uint16_t word[qr7wire::kMaxFrameWords] = {};
    qr7wire::FragmentHeader header;  // of the frame's first fragment

    bool take(const uint8_t* r, std::size_t n)
    {
        if (n < qr7wire::kFragmentHeaderBytes) return false;
        const qr7wire::FragmentHeader h = qr7wire::decodeFragmentHeader(r);
        if (qr7wire::fragmentLength(h.wordCount) > n) {
            type = 0;
            return false;
        }
        if (h.type != 0 && h.offset == 0) {
            type = h.type;
            words = 0;
            header = h;
        } else if (type == 0 || h.type != type || h.offset != words) {
            type = 0;
            return false;
        }
        for (int i = 0; i < h.wordCount && words < qr7wire::kMaxFrameWords; ++i)
            word[words++] = qr7wire::getWordBe(r + qr7wire::kFragmentWords + 2 * i);
        return h.more == 0;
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
        qr7wire::BoardOutputValues values;
        values.edgePreScale = static_cast<uint8_t>(options.edgePreScale);
        values.centrePreScale = static_cast<uint8_t>(options.centrePreScale);
        values.command = static_cast<uint8_t>(command[0]);
        values.p1 = static_cast<uint8_t>(command[1]);
        values.p2 = static_cast<uint8_t>(command[2]);
        values.p3 = static_cast<uint8_t>(command[3]);
        values.sequence = 1;
        uint8_t out[qr7wire::kBoardOutputMaxLength];
        qr7wire::encodeBoardOutputReport(values, out, sizeof out);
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
                if (n >= qr7wire::kFragmentHeaderBytes) {
                    const qr7wire::FragmentHeader h = qr7wire::decodeFragmentHeader(r);
                    std::printf(" type=%u sel=%u p=%u,%u,%u,%u seq=%u more=%u off=%u n=%u :", h.type, h.selector,
                                h.parameter[0], h.parameter[1], h.parameter[2], h.parameter[3], h.sequence, h.more,
                                h.offset, h.wordCount);
                    for (std::size_t i = qr7wire::kFragmentWords; i + 1 < n && i < qr7wire::fragmentLength(h.wordCount);
                         i += 2)
                        std::printf(" %04x", static_cast<unsigned>(qr7wire::getWordBe(r + i)));
                }
                std::printf("\n");
            }
            if (assembler.take(r, n) && assembler.words > 1) {
                const double div = assembler.word[0] != 0 ? assembler.word[0] : 1.0;
                std::printf("F %u type=%u sel=%u p=%u,%u,%u n=%d :", tick, assembler.header.type,
                            assembler.header.selector, assembler.header.parameter[0], assembler.header.parameter[1],
                            assembler.header.parameter[2], assembler.words - 1);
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
