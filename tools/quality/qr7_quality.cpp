// qr7-quality: measures the chain's touch quality on the board simulator in virtual time
// against the touch certification figures. See docs/quality.md.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <qr7platform/command_line.h>
#include <qr7platform/file.h>
#include <qr7platform/log.h>

#include "QualityFigures.h"
#include "QualityReport.h"
#include "QualityRun.h"
#include "qr7_version.h"

namespace {

const char* kUsage =
    "Usage: qr7-quality [--display INCHES[:W:H]] [--json] [--svg FILE] [--seed N]\n"
    "\n"
    "Runs a fixed set of simulated touches (holds on a grid with the edge bands, taps, lines at\n"
    "several speeds, two fingers at decreasing distances, a long hold) through the whole chain\n"
    "after the first-start calibration, in virtual time, and prints each figure against its\n"
    "certification limit. Exit status 0 when every figure passes, 1 when one fails.\n"
    "\n"
    "  --display D   the display the millimetres refer to: diagonal in inches, optionally with\n"
    "                the aspect ratio (default 21.5:16:9)\n"
    "  --json        print the figures as one JSON object instead of the table\n"
    "  --svg FILE    also draw the true and reported touches into FILE\n"
    "  --seed N      seed of the simulator's noise (default 1)\n"
    "  --help        this text\n"
    "  --version     the suite's version\n";

// Accepts decimal digits only, so signs and spaces fail. The limit of 18 digits keeps v below
// 10^18, well within 64 bits, so the multiplication cannot overflow. out keeps its old value on
// failure.
bool parseSeed(const std::string& s, uint64_t* out)
{
    if (s.empty() || s.size() > 18) return false;
    uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    *out = v;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    qr7quality::RunOptions options;
    bool json = false;
    std::string svg;
    const std::vector<std::string> args = qr7::commandLineArguments(argc, argv);
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (a == "--version") {
            std::printf("qr7-quality %s\n", QR7_VERSION);
            return 0;
        } else if (a == "--json") {
            json = true;
        } else if (a == "--svg" && hasValue) {
            svg = args[++i];
        } else if (a == "--display" && hasValue) {
            if (!qr7quality::DisplaySize::Parse(args[++i], options.display)) {
                std::fprintf(stderr, "qr7-quality: bad display size '%s' (e.g. 21.5 or 24:16:10)\n", args[i].c_str());
                return 2;
            }
        } else if (a == "--seed" && hasValue) {
            if (!parseSeed(args[++i], &options.seed)) {
                std::fprintf(stderr, "qr7-quality: --seed needs a number\n");
                return 2;
            }
        } else {
            std::fprintf(stderr, "qr7-quality: bad option '%s'\n%s", a.c_str(), kUsage);
            return 2;
        }
    }

    const qr7quality::RunResult run = qr7quality::RunPlan(options);
    const std::vector<qr7quality::Figure> figures = qr7quality::ComputeFigures(run, options.display);
    if (!run.calibrated) std::fprintf(stderr, "qr7-quality: the first-start calibration did not finish\n");
    if (!svg.empty()) {
        std::FILE* f = qr7::openFile(svg, "w");
        const std::string picture = qr7quality::Svg(run, figures, options.display);
        if (f == nullptr || std::fwrite(picture.data(), 1, picture.size(), f) != picture.size() || std::fclose(f) != 0) {
            std::fprintf(stderr, "qr7-quality: cannot write '%s'\n", qr7::fullPath(svg).c_str());
            return 2;
        }
    }
    const std::string text = json ? qr7quality::Json(figures, options.display, run)
                                  : qr7quality::Table(figures, options.display);
    std::fputs(text.c_str(), stdout);
    return qr7quality::AllPass(figures) && run.calibrated ? 0 : 1;
}
