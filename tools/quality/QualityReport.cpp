/*
 * Renders finished figures as an aligned text table, one JSON object or an SVG drawing, each
 * returned as a string for the caller to write. The small helpers at the top fix how numbers are
 * rounded and how a value that is not finite is shown. Table and Json need the figures and the
 * display, while Svg also walks the run's segments and picks out the output samples that fall
 * within each one's time. Pass or fail is taken from the figures and not worked out again from the
 * rounded text.
 */
#include "QualityReport.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <set>
#include <utility>

namespace qr7quality {

namespace {

// The format must hold exactly one conversion for a double. Output beyond 63 characters is cut
// off; the longest use, the opening svg tag with a width of 1000, takes 52.
std::string Printf(const char* format, double a)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, a);
    return buffer;
}

int Decimals(const Figure& f)
{
    if (f.unit == "mm") return 2;
    if (f.unit == "ms") return 1;
    return 0;
}

// Infinity, the value of a figure the run never showed, becomes a word here, as does NaN.
std::string Number(double v, int decimals)
{
    if (!std::isfinite(v)) return "none";
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, v);
    return buffer;
}

// JSON has no way to write infinity or NaN, so both become null. Finite values keep six
// significant digits, so a width of 475.9669 is written as 475.967.
std::string JsonNumber(double v)
{
    if (!std::isfinite(v)) return "null";
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.6g", v);
    return buffer;
}

std::string Pad(const std::string& s, std::size_t width)
{
    // Widths count characters; the limits hold two-byte signs (≤, …) of one column each.
    std::size_t columns = 0;
    // UTF-8 continuation bytes have the bits 10 at the top and are skipped, so a sign such as ≤
    // counts as one column. A text that fills its width or exceeds it still gets one space, which
    // keeps it apart from the next column.
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++columns;
    return columns >= width ? s + " " : s + std::string(width - columns, ' ');
}

} // namespace

std::string FormatValue(const Figure& f)
{
    const std::string v = Number(f.value, Decimals(f));
    // The word for a missing value stands without a unit.
    return std::isfinite(f.value) ? v + " " + f.unit : v;
}

std::string FormatLimit(const Figure& f)
{
    const int d = f.unit == "mm" ? 1 : 0;
    // A low limit of 0 or infinity means there is no real lower bound, so only the high one is
    // shown. A low of 90 and a high of 110 with the unit "/s" would read "90 … 110 /s".
    if (std::isinf(f.low) || f.low == 0.0) return "≤ " + Number(f.high, d) + " " + f.unit;
    return Number(f.low, d) + " … " + Number(f.high, d) + " " + f.unit;
}

std::string Table(const std::vector<Figure>& figures, const DisplaySize& display)
{
    std::string s = "Touch quality on the simulated board (" + Number(display.diagonalInches, 1) + "-inch " +
                    Number(display.aspectWidth, 0) + ":" + Number(display.aspectHeight, 0) + " display, " +
                    Number(display.widthMm(), 1) + " × " + Number(display.heightMm(), 1) + " mm)\n\n";
    // The column widths 40, 12 and 16 plus the six letters of "result" make the 74 dashes of the
    // rules; change them together.
    s += Pad("figure", 40) + Pad("value", 12) + Pad("limit", 16) + "result\n";
    s += std::string(74, '-') + "\n";
    for (const Figure& f : figures)
        s += Pad(f.name, 40) + Pad(FormatValue(f), 12) + Pad(FormatLimit(f), 16) + (f.pass ? "pass" : "FAIL") + "\n";
    s += std::string(74, '-') + "\n";
    s += AllPass(figures) ? "all figures within the limits\n" : "some figures outside the limits\n";
    return s;
}

// Keys, names and units are inserted as they are, so they must not contain quotes or backslashes.
// The closing "pass" covers the figures alone; whether the calibration finished is told separately
// by "calibrated".
std::string Json(const std::vector<Figure>& figures, const DisplaySize& display, const RunResult& run)
{
    std::string s = "{\"display\":{\"diagonal_inches\":" + JsonNumber(display.diagonalInches) +
                    ",\"aspect\":[" + JsonNumber(display.aspectWidth) + "," + JsonNumber(display.aspectHeight) +
                    "],\"width_mm\":" + JsonNumber(display.widthMm()) + ",\"height_mm\":" +
                    JsonNumber(display.heightMm()) + "},\"calibrated\":" + (run.calibrated ? "true" : "false") +
                    ",\"figures\":[";
    for (std::size_t i = 0; i < figures.size(); ++i) {
        const Figure& f = figures[i];
        s += std::string(i ? "," : "") + "{\"key\":\"" + f.key + "\",\"name\":\"" + f.name + "\",\"unit\":\"" +
             f.unit + "\",\"value\":" + JsonNumber(f.value) + ",\"limit_low\":" + JsonNumber(f.low) +
             ",\"limit_high\":" + JsonNumber(f.high) + ",\"pass\":" + (f.pass ? "true" : "false") + "}";
    }
    s += std::string("],\"pass\":") + (AllPass(figures) ? "true" : "false") + "}\n";
    return s;
}

std::string Svg(const RunResult& run, const std::vector<Figure>& figures, const DisplaySize& display)
{
    // Reported positions as dots, each pixel once (a held finger is reported at one place).
    std::set<std::pair<long, long>> dotted;
    const double margin = 20.0;
    const double W = 960.0;
    // The height follows the display's shape so that millimetres have the same scale both ways:
    // 960 wide gives 540 for 16:9.
    const double H = W * display.heightMm() / display.widthMm();
    const double legend = 70.0;
    auto X = [&](double x) { return margin + x * W; };
    auto Y = [&](double y) { return margin + y * H; };
    std::string s;
    auto dot = [&](double x, double y) {
        // The key is the position in half pixels: x = 100.1 and 100.2 both give 200 and are drawn
        // once, while 100.3 gives 201. The set is shared by all segments, so a spot already dotted
        // by an earlier touch is not drawn again.
        if (!dotted.insert({std::lround(X(x) * 2.0), std::lround(Y(y) * 2.0)}).second) return;
        s += "<circle cx=\"" + Printf("%.1f", X(x)) + "\" cy=\"" + Printf("%.1f", Y(y)) + "\" r=\"1.5\" fill=\"#c22\"/>\n";
    };
    auto pt = [&](double x, double y) { return Printf("%.1f", X(x)) + "," + Printf("%.1f", Y(y)); };

    s = Printf("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\"", W + 2 * margin) +
                    Printf(" height=\"%.0f\"", H + 2 * margin + legend) +
                    " font-family=\"sans-serif\" font-size=\"13\">\n";
    // SVG paints in document order, so the backgrounds have to come before the touches. The white
    // inner rectangle leaves the grey of the screen visible only in the edge bands.
    s += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    s += "<rect x=\"" + Printf("%.1f", margin) + "\" y=\"" + Printf("%.1f", margin) + "\" width=\"" +
         Printf("%.1f", W) + "\" height=\"" + Printf("%.1f", H) + "\" fill=\"#f4f4f4\" stroke=\"#333\"/>\n";
    // The edge bands.
    s += "<rect x=\"" + Printf("%.1f", X(kEdgeBand)) + "\" y=\"" + Printf("%.1f", Y(kEdgeBand)) + "\" width=\"" +
         Printf("%.1f", W * (1 - 2 * kEdgeBand)) + "\" height=\"" + Printf("%.1f", H * (1 - 2 * kEdgeBand)) +
         "\" fill=\"white\" stroke=\"#bbb\" stroke-dasharray=\"4 3\"/>\n";

    for (const Segment& g : run.plan.segments) {
        if (g.kind == SegmentKind::Line) {
            s += "<line x1=\"" + Printf("%.1f", X(g.x0)) + "\" y1=\"" + Printf("%.1f", Y(g.y0)) + "\" x2=\"" +
                 Printf("%.1f", X(g.x1)) + "\" y2=\"" + Printf("%.1f", Y(g.y1)) +
                 "\" stroke=\"#2a7\" stroke-width=\"5\" stroke-opacity=\"0.35\"/>\n";
            std::string path, last;
            for (const OutputSample& o : run.outputs) {
                if (o.t < g.downMs || o.t >= g.liftMs) continue;
                float tx, ty;
                TruePosition(g, o.t, tx, ty);
                // The finger moves, so its true position is worked out anew for each sample and
                // the nearest slot is taken. The path therefore follows the finger even if it
                // changes slots.
                const int k = NearestSlot(o, tx, ty);
                if (k < 0) continue;
                const std::string p = pt(o.x[k], o.y[k]);
                // Compared as text rounded to 0.1 pixel, so the rests at both ends of a line do
                // not fill the path with equal points.
                if (p == last) continue;
                last = p;
                path += (path.empty() ? "" : " ") + p;
            }
            if (!path.empty())
                s += "<polyline points=\"" + path + "\" fill=\"none\" stroke=\"#c22\" stroke-width=\"1\"/>\n";
        } else if (g.kind == SegmentKind::Pair) {
            for (const OutputSample& o : run.outputs) {
                if (o.t < g.downMs + kSettleMs || o.t >= g.liftMs) continue;
                // Both slots are drawn without matching them to fingers; a pair reported as one
                // touch shows dots from one slot only.
                for (int k = 0; k < 2; ++k)
                    if (!o.suspended && o.present[k]) dot(o.x[k], o.y[k]);
            }
            for (int f = 0; f < 2; ++f)
                s += "<circle cx=\"" + Printf("%.1f", X(f ? g.x1 : g.x0)) + "\" cy=\"" +
                     Printf("%.1f", Y(f ? g.y1 : g.y0)) + "\" r=\"2\" fill=\"none\" stroke=\"#27c\"/>\n";
        } else {
            const bool tap = g.kind == SegmentKind::Tap;
            double mx = 0.0, my = 0.0;
            int n = 0;
            for (const OutputSample& o : run.outputs) {
                // A tap lasts 150 ms, less than the 300 ms settling time, so skipping that time
                // would leave no samples. Holds leave it out, so their mean covers only the
                // settled part.
                if (o.t < g.downMs + (tap ? 0.0 : kSettleMs) || o.t >= g.liftMs) continue;
                const int k = NearestSlot(o, g.x0, g.y0);
                if (k < 0) continue;
                mx += o.x[k];
                my += o.y[k];
                ++n;
                dot(o.x[k], o.y[k]);
            }
            // Needs at least one sample, as the mean divides by n. With a true x of 0.5 and a mean
            // of 0.502 the line ends at 0.52, which is 19.2 pixels long instead of 1.9.
            if (!tap && n > 0) {
                // The held error drawn ten times its size.
                const double ex = g.x0 + 10.0 * (mx / n - g.x0), ey = g.y0 + 10.0 * (my / n - g.y0);
                s += "<line x1=\"" + Printf("%.1f", X(g.x0)) + "\" y1=\"" + Printf("%.1f", Y(g.y0)) + "\" x2=\"" +
                     Printf("%.1f", X(ex)) + "\" y2=\"" + Printf("%.1f", Y(ey)) +
                     "\" stroke=\"#e80\" stroke-width=\"2\"/>\n";
            }
            if (tap) {
                // Relative moves from the centre: up and left by 6, a stroke of 12 down and right,
                // up by 12, then a stroke down and left.
                s += "<path d=\"M" + pt(g.x0, g.y0) + "m-6,-6l12,12m0,-12l-12,12\" stroke=\"#27c\"/>\n";
            } else {
                s += "<circle cx=\"" + Printf("%.1f", X(g.x0)) + "\" cy=\"" + Printf("%.1f", Y(g.y0)) +
                     "\" r=\"7\" fill=\"none\" stroke=\"#27c\" stroke-width=\"1.5\"/>\n";
            }
        }
    }

    // The legend's baseline lies 18 below the lower margin and the summary 26 further down, so
    // both fit into the 70 set aside in the picture's height.
    const double ly = H + 2 * margin + 18;
    s += "<circle cx=\"" + Printf("%.1f", margin + 8) + "\" cy=\"" + Printf("%.1f", ly - 4) +
         "\" r=\"7\" fill=\"none\" stroke=\"#27c\" stroke-width=\"1.5\"/>";
    s += "<text x=\"" + Printf("%.1f", margin + 22) + "\" y=\"" + Printf("%.1f", ly) +
         "\">true hold, tap (×) and finger pair</text>\n";
    s += "<line x1=\"" + Printf("%.1f", margin + 300) + "\" y1=\"" + Printf("%.1f", ly - 4) + "\" x2=\"" +
         Printf("%.1f", margin + 330) + "\" y2=\"" + Printf("%.1f", ly - 4) +
         "\" stroke=\"#2a7\" stroke-width=\"5\" stroke-opacity=\"0.35\"/>";
    s += "<text x=\"" + Printf("%.1f", margin + 338) + "\" y=\"" + Printf("%.1f", ly) + "\">true path</text>\n";
    s += "<line x1=\"" + Printf("%.1f", margin + 430) + "\" y1=\"" + Printf("%.1f", ly - 4) + "\" x2=\"" +
         Printf("%.1f", margin + 460) + "\" y2=\"" + Printf("%.1f", ly - 4) + "\" stroke=\"#c22\"/>";
    s += "<text x=\"" + Printf("%.1f", margin + 468) + "\" y=\"" + Printf("%.1f", ly) +
         "\">reported path and positions</text>\n";
    s += "<line x1=\"" + Printf("%.1f", margin + 680) + "\" y1=\"" + Printf("%.1f", ly - 4) + "\" x2=\"" +
         Printf("%.1f", margin + 710) + "\" y2=\"" + Printf("%.1f", ly - 4) + "\" stroke=\"#e80\" stroke-width=\"2\"/>";
    s += "<text x=\"" + Printf("%.1f", margin + 718) + "\" y=\"" + Printf("%.1f", ly) +
         "\">hold error × 10</text>\n";
    int failing = 0;
    for (const Figure& f : figures)
        if (!f.pass) ++failing;
    const std::string summary =
        failing == 0 ? std::string("all figures within the certification limits")
                     : Number(failing, 0) + " figure" + (failing > 1 ? "s" : "") + " outside the certification limits";
    s += "<text x=\"" + Printf("%.1f", margin) + "\" y=\"" + Printf("%.1f", ly + 26) + "\">" +
         Number(display.diagonalInches, 1) + "-inch display, " + Number(display.widthMm(), 0) + " × " +
         Number(display.heightMm(), 0) + " mm; dashed: the edge bands; " + summary + "</text>\n";
    s += "</svg>\n";
    return s;
}

} // namespace qr7quality
