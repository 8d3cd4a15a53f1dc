// Draws the controller's pictures (Images/) and its two compiled-in pictures (the tray icon
// and the main panel's background, as XPM). Run once under a display, e.g.
//   xvfb-run -a build/tools/pictures/qr7-draw-pictures Images controller/shell
// and commit what it writes. Orange #FF8300 on white or transparent, dark grey text.
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/dcmemory.h>
#include <wx/graphics.h>
#include <wx/image.h>
#include <wx/init.h>

namespace {

// Draws all pictures in code and writes them as PNG, JPEG or XPM. Each picture is a Painter, a
// function that draws on a context of a given size. Render() runs it on a fresh image, and Save()
// or SaveXpm() writes the result. Button(), pm and sliderButton build Painters that differ only in
// label, symbol or sign. DrawAll() holds the list of pictures with their sizes and needs wxWidgets
// to be started first, which main() does.
const wxColour kOrange(0xFF, 0x83, 0x00);
const wxColour kDark(0x33, 0x36, 0x3A);
const wxColour kGrey(0x9A, 0x9E, 0xA3);
const wxColour kPale(0xFF, 0xF1, 0xE0);

using Painter = std::function<void(wxGraphicsContext&, int w, int h)>;

// Renders into an RGBA image; `opaque` fills white first.
wxImage Render(int w, int h, bool opaque, const Painter& paint)
{
    wxImage image(w, h);
    image.InitAlpha();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Transparent pixels are white too; only their alpha differs.
            image.SetRGB(x, y, 255, 255, 255);
            image.SetAlpha(x, y, opaque ? 255 : 0);
        }
    // The context draws on its own surface, so the image shows nothing of the painting until the
    // context is deleted.
    wxGraphicsContext* gc = wxGraphicsRenderer::GetDefaultRenderer()->CreateContextFromImage(image);
    gc->SetAntialiasMode(wxANTIALIAS_DEFAULT);
    paint(*gc, w, h);
    delete gc;  // writes back into the image
    return image;
}

void Save(const wxImage& image, const std::string& path, wxBitmapType type)
{
    // Works on a copy because the JPEG branch changes the image.
    wxImage out = image;
    if (type == wxBITMAP_TYPE_JPEG) {
        // JPEG has no transparency. The pictures saved this way are rendered opaque, so dropping
        // the alpha loses nothing.
        out.ClearAlpha();
        out.SetOption(wxIMAGE_OPTION_QUALITY, 92);
    }
    if (!out.SaveFile(path, type)) std::fprintf(stderr, "cannot write %s\n", path.c_str());
}

wxFont Font(double points, bool bold)
{
    return wxFont(wxFontInfo(points).Family(wxFONTFAMILY_SWISS).Bold(bold));
}

void Text(wxGraphicsContext& gc, const wxString& text, double cx, double y, double points, bool bold,
          const wxColour& colour)
{
    // The font has to be set before the text is measured, as the extent depends on it. The text is
    // centred on cx, while y is its top edge: 100 wide at cx 310.5 starts at 260.5.
    gc.SetFont(Font(points, bold), colour);
    double tw = 0, th = 0;
    gc.GetTextExtent(text, &tw, &th);
    gc.DrawText(text, cx - tw / 2, y);
}

// A picture button: white rounded plate, orange outline, a symbol on the left, a label.
Painter Button(const wxString& label, const std::function<void(wxGraphicsContext&, double cx, double cy)>& symbol)
{
    // Label and symbol are captured by value, because the returned Painter runs after this call's
    // parameters may be gone.
    return [label, symbol](wxGraphicsContext& gc, int w, int h) {
        gc.SetPen(wxPen(kOrange, 2));
        gc.SetBrush(wxBrush(*wxWHITE));
        gc.DrawRoundedRectangle(1, 1, w - 2, h - 2, 8);
        gc.SetBrush(wxBrush(kOrange));
        gc.SetPen(*wxTRANSPARENT_PEN);
        // The disc is 28 wide from x = 8, so its centre is x = 22, the point the symbol is drawn
        // around. At height 44 it reaches from y = 8 to 36.
        gc.DrawEllipse(8, h / 2.0 - 14, 28, 28);
        symbol(gc, 22, h / 2.0);
        // Set after the symbol, which may leave any pen and brush behind.
        gc.SetFont(Font(9.5, true), kDark);
        double tw = 0, th = 0;
        gc.GetTextExtent(label, &tw, &th);
        // Centres the label between x = 44 and w - 4. On a button 120 wide that's 72 pixels, so a
        // label of 40 starts at 44 + 16 = 60.
        gc.DrawText(label, 44 + (w - 48 - tw) / 2, (h - th) / 2);
    };
}

void WhitePen(wxGraphicsContext& gc, double width)
{
    // Also clears the brush, so shapes drawn next are outlines; a symbol that wants them filled
    // sets a brush after this call. A fractional width is cut to a whole number.
    gc.SetPen(wxPen(*wxWHITE, static_cast<int>(width)));
    gc.SetBrush(*wxTRANSPARENT_BRUSH);
}

// Writes a picture as XPM with the given palette (pixels are mapped to the nearest entry; an
// alpha below 128 becomes "None").
void SaveXpm(const wxImage& image, const std::string& path, const std::string& name,
             const std::vector<wxColour>& palette, bool transparent)
{
    FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr) return;
    const int w = image.GetWidth(), h = image.GetHeight();
    // The XPM header must give the exact number of colour lines that follow, and "None" is one of
    // them: three palette colours with transparency make 4.
    const int colours = static_cast<int>(palette.size()) + (transparent ? 1 : 0);
    std::fprintf(f, "/* XPM */\nstatic const char* const %s[] = {\n\"%d %d %d 1\",\n", name.c_str(), w, h, colours);
    // One letter for each palette entry, so a palette can hold at most 26 colours. The space is
    // kept for "None" and can't clash with a letter.
    const char* keys = "abcdefghijklmnopqrstuvwxyz";
    if (transparent) std::fprintf(f, "\"  c None\",\n");
    for (size_t i = 0; i < palette.size(); ++i)
        std::fprintf(f, "\"%c c #%02X%02X%02X\",\n", keys[i], palette[i].Red(), palette[i].Green(), palette[i].Blue());
    for (int y = 0; y < h; ++y) {
        std::string row;
        for (int x = 0; x < w; ++x) {
            if (transparent && image.HasAlpha() && image.GetAlpha(x, y) < 128) {
                row += ' ';
                continue;
            }
            int best = 0;
            // -1 means nothing compared yet, so the first entry is taken whatever its distance; on
            // a tie the earlier entry stays.
            long bestD = -1;
            for (size_t i = 0; i < palette.size(); ++i) {
                const long dr = image.GetRed(x, y) - palette[i].Red();
                const long dg = image.GetGreen(x, y) - palette[i].Green();
                const long db = image.GetBlue(x, y) - palette[i].Blue();
                // Squared distance in RGB. With the background's palette, white is 80401 from
                // orange, 28074 from grey and 1157 from pale, so it becomes pale, key "c".
                const long d = dr * dr + dg * dg + db * db;
                if (bestD < 0 || d < bestD) {
                    bestD = d;
                    best = static_cast<int>(i);
                }
            }
            row += keys[best];
        }
        // Rows are entries of a C array, so each but the last gets a comma.
        std::fprintf(f, "\"%s\"%s\n", row.c_str(), y + 1 < h ? "," : "");
    }
    std::fprintf(f, "};\n");
    std::fclose(f);
}

int DrawAll(const std::string& images, const std::string& xpmDir)
{
    // SaveFile() finds the PNG and JPEG writers among the registered handlers, so this must come
    // before the first picture.
    wxInitAllImageHandlers();
    auto png = [&](const std::string& name, int w, int h, bool opaque, const Painter& p) {
        Save(Render(w, h, opaque, p), images + "/" + name, wxBITMAP_TYPE_PNG);
    };
    auto jpg = [&](const std::string& name, int w, int h, const Painter& p) {
        Save(Render(w, h, true, p), images + "/" + name, wxBITMAP_TYPE_JPEG);
    };

    // Notebook tab pictures, 30 × 37.
    png("FingerPrint.png", 30, 37, false, [](wxGraphicsContext& gc, int w, int h) {
        gc.SetBrush(*wxTRANSPARENT_BRUSH);
        for (int i = 0; i < 5; ++i) {
            gc.SetPen(wxPen(i % 2 ? kGrey : kOrange, 2));
            // Radii grow from 3 to 13.4 around x = 15, so the outermost line, 2 wide, still fits
            // in the 30 pixels.
            const double r = 3 + i * 2.6;
            wxGraphicsPath p = gc.CreatePath();
            // Angles run clockwise from the right, as y points down, so the arcs bend over the top
            // and stay open below. The sweep shrinks from 1.25 pi for the innermost to 0.93 pi for
            // the outermost.
            p.AddArc(w / 2.0, h / 2.0 + 2, r, M_PI * (1.05 + i * 0.03), M_PI * (1.95 + 0.35 - i * 0.05), true);
            gc.StrokePath(p);
        }
    });
    png("Graph.png", 30, 37, false, [](wxGraphicsContext& gc, int w, int h) {
        gc.SetPen(*wxTRANSPARENT_PEN);
        const double lens[] = {14, 22, 9, 18, 25, 12};
        for (int i = 0; i < 6; ++i) {
            // The fifth bar, the longest at 25, is the only orange one. Bars are 5 apart and 3.5
            // high, so the last ends at y = 32.5.
            gc.SetBrush(wxBrush(i == 4 ? kOrange : kGrey));
            gc.DrawRectangle(2, 4 + i * 5, lens[i], 3.5);
        }
        gc.SetPen(wxPen(kDark, 1));
        gc.StrokeLine(1.5, 2, 1.5, h - 2);
        (void)w;
    });
    png("Advanced.png", 30, 37, false, [](wxGraphicsContext& gc, int w, int h) {
        // Four margin marks around a screen.
        gc.SetPen(wxPen(kGrey, 2));
        gc.SetBrush(*wxTRANSPARENT_BRUSH);
        gc.DrawRectangle(3, 6, w - 6, h - 12);
        gc.SetPen(wxPen(kOrange, 2));
        // Lies 5 pixels inside the grey frame on all four sides; the short lines below bridge
        // exactly that gap.
        gc.DrawRectangle(8, 11, w - 16, h - 22);
        gc.SetPen(wxPen(kOrange, 1));
        gc.StrokeLine(3, h / 2.0, 8, h / 2.0);
        gc.StrokeLine(w - 3, h / 2.0, w - 8, h / 2.0);
        gc.StrokeLine(w / 2.0, 6, w / 2.0, 11);
        gc.StrokeLine(w / 2.0, h - 6, w / 2.0, h - 11);
    });

    // Plus and minus of the main panel and the advanced page.
    auto pm = [](bool plus) {
        // Returns the Painter with the sign fixed inside, so both pictures share the disc and the
        // horizontal stroke.
        return [plus](wxGraphicsContext& gc, int w, int h) {
            // Sized by the shorter side: 35 by 45 gives a disc of 31 with its corner at (2, 7),
            // and arms of 8.68 from the centre.
            const double d = std::min(w, h) - 4;
            gc.SetPen(*wxTRANSPARENT_PEN);
            gc.SetBrush(wxBrush(kOrange));
            gc.DrawEllipse((w - d) / 2, (h - d) / 2, d, d);
            WhitePen(gc, 4);
            const double a = d * 0.28;
            gc.StrokeLine(w / 2.0 - a, h / 2.0, w / 2.0 + a, h / 2.0);
            if (plus) gc.StrokeLine(w / 2.0, h / 2.0 - a, w / 2.0, h / 2.0 + a);
        };
    };
    png("add.png", 35, 45, false, pm(true));
    png("sub.png", 35, 45, false, pm(false));
    // The calibration window's ± buttons: arrows that enlarge or shrink the area.
    auto sliderButton = [](bool add) {
        return [add](wxGraphicsContext& gc, int w, int h) {
            gc.SetPen(wxPen(kOrange, 2));
            // The two buttons swap colours: white plus on orange, orange minus on white.
            gc.SetBrush(wxBrush(add ? kOrange : *wxWHITE));
            gc.DrawRoundedRectangle(1, 1, w - 2, h - 2, 5);
            gc.SetPen(wxPen(add ? *wxWHITE : kOrange, 3));
            gc.StrokeLine(8, h / 2.0, w - 8, h / 2.0);
            if (add) gc.StrokeLine(w / 2.0, 8, w / 2.0, h - 8);
        };
    };
    png("add_Slider.png", 32, 32, false, sliderButton(true));
    png("sub_Slider.png", 32, 32, false, sliderButton(false));

    // The five picture buttons of the main panel, 120 × 44.
    png("calibrate.png", 120, 44, false, Button("Calibrate", [](wxGraphicsContext& gc, double cx, double cy) {
        WhitePen(gc, 2);
        gc.DrawEllipse(cx - 8, cy - 8, 16, 16);
        // The cross reaches 3 pixels beyond the circle of radius 8 on each side.
        gc.StrokeLine(cx - 11, cy, cx + 11, cy);
        gc.StrokeLine(cx, cy - 11, cx, cy + 11);
    }));
    png("restart.png", 120, 44, false, Button("Restart", [](wxGraphicsContext& gc, double cx, double cy) {
        WhitePen(gc, 3);
        wxGraphicsPath p = gc.CreatePath();
        // Runs clockwise from upper right round to just left of the top, 1.8 pi in all. The gap of
        // 0.2 pi that's left is where the arrowhead goes.
        p.AddArc(cx, cy, 8, -M_PI * 0.35, M_PI * 1.45, true);
        gc.StrokePath(p);
        // The arrowhead is filled without an outline, which would make it larger by half the pen
        // width.
        gc.SetPen(*wxTRANSPARENT_PEN);
        gc.SetBrush(*wxWHITE_BRUSH);
        wxGraphicsPath a = gc.CreatePath();
        a.MoveToPoint(cx + 4, cy - 12);
        a.AddLineToPoint(cx + 11, cy - 5);
        a.AddLineToPoint(cx + 2, cy - 3);
        a.CloseSubpath();
        gc.FillPath(a);
    }));
    png("tunexa.png", 120, 44, false, Button("Options", [](wxGraphicsContext& gc, double cx, double cy) {
        WhitePen(gc, 2);
        for (int i = -1; i <= 1; ++i) gc.StrokeLine(cx - 9, cy + i * 6, cx + 9, cy + i * 6);
        gc.SetBrush(*wxWHITE_BRUSH);
        // Each knob is 5 high and centred on its line: -8.5 + 2.5 = -6, and likewise 0 and 6. The
        // white brush replaces the clear one from WhitePen().
        gc.DrawEllipse(cx - 6, cy - 8.5, 5, 5);
        gc.DrawEllipse(cx + 2, cy - 2.5, 5, 5);
        gc.DrawEllipse(cx - 3, cy + 3.5, 5, 5);
    }));
    png("minimize.png", 120, 44, false, Button("Hide", [](wxGraphicsContext& gc, double cx, double cy) {
        WhitePen(gc, 3);
        gc.StrokeLine(cx - 8, cy + 6, cx + 8, cy + 6);
    }));
    png("maximize.png", 120, 44, false, Button("Enlarge", [](wxGraphicsContext& gc, double cx, double cy) {
        WhitePen(gc, 2);
        gc.DrawRectangle(cx - 8, cy - 7, 16, 14);
        gc.StrokeLine(cx - 8, cy - 4, cx + 8, cy - 4);
    }));

    // The calibration window's warning under the first target, 338 × 104.
    png("CalibrationWarningMsg.png", 338, 104, true, [](wxGraphicsContext& gc, int w, int h) {
        gc.SetPen(wxPen(kOrange, 3));
        gc.SetBrush(wxBrush(kPale));
        gc.DrawRoundedRectangle(2, 2, w - 4, h - 4, 10);
        gc.SetBrush(wxBrush(kOrange));
        gc.SetPen(*wxTRANSPARENT_PEN);
        wxGraphicsPath t = gc.CreatePath();
        // The triangle's tip is at x = 34, midway between its corners 12 and 56, so the
        // exclamation mark is centred on 34 too. The text starts at 68, clear of the right corner.
        t.MoveToPoint(34, 24);
        t.AddLineToPoint(56, 64);
        t.AddLineToPoint(12, 64);
        t.CloseSubpath();
        gc.FillPath(t);
        Text(gc, "!", 34, 34, 16, true, *wxWHITE);
        gc.SetFont(Font(11, true), kDark);
        gc.DrawText("The active area is the whole screen.", 68, 18);
        gc.SetFont(Font(10, false), kDark);
        gc.DrawText("Move the sliders first if touches should", 68, 44);
        gc.DrawText("only count inside a part of the screen.", 68, 64);
    });

    // The message window's two pictures.
    jpg("calibration-tips.jpg", 621, 485, [](wxGraphicsContext& gc, int w, int h) {
        gc.SetPen(wxPen(kOrange, 4));
        gc.SetBrush(*wxWHITE_BRUSH);
        gc.DrawRoundedRectangle(2, 2, w - 4, h - 4, 16);
        Text(gc, "Calibration tips", w / 2.0, 24, 22, true, kDark);
        const char* tips[] = {
            "1.  Keep your hands off the screen until the targets appear.",
            "2.  Touch the centre of each target with one finger.",
            "3.  Hold the finger still until the ring is complete.",
            "4.  Lift the finger, then touch the next target.",
            "5.  Double click or press Cancel to stop.",
        };
        gc.SetFont(Font(13, false), kDark);
        // The lines start at y = 90, 130, 170, 210 and 250, so the last stays well above the
        // target's top at 340.
        for (int i = 0; i < 5; ++i) gc.DrawText(tips[i], 40, 90 + i * 40);
        // A target as the window draws it.
        const double cx = w / 2.0, cy = 390, R = 50;
        gc.SetBrush(*wxTRANSPARENT_BRUSH);
        gc.SetPen(wxPen(*wxBLACK, 4));
        gc.DrawEllipse(cx - R, cy - R, 2 * R, 2 * R);
        gc.DrawEllipse(cx - R / 2, cy - R / 2, R, R);
        gc.SetPen(wxPen(wxColour(255, 0, 0), 4));
        wxGraphicsPath ring = gc.CreatePath();
        // Radius 37.5 lies midway between the circles of 50 and 25. 1.3 pi of 2 pi shows the ring
        // 65 percent complete.
        ring.AddArc(cx, cy, R * 0.75, 0, M_PI * 1.3, true);
        gc.StrokePath(ring);
        gc.SetPen(wxPen(wxColour(0, 255, 0), 4));
        // 50 / 1.414 is about 35.4, the offset at which the diagonals end on the outer circle.
        const double a = R / 1.414;
        gc.StrokeLine(cx - a, cy - a, cx + a, cy + a);
        gc.StrokeLine(cx - a, cy + a, cx + a, cy - a);
    });
    jpg("please-wait.jpg", 541, 104, [](wxGraphicsContext& gc, int w, int h) {
        gc.SetPen(wxPen(kOrange, 4));
        gc.SetBrush(wxBrush(kPale));
        gc.DrawRoundedRectangle(2, 2, w - 4, h - 4, 14);
        Text(gc, "Please wait", w / 2.0, 14, 24, true, kDark);
        Text(gc, "Measuring the untouched screen - do not touch it", w / 2.0, 62, 12, false, kDark);
    });

    // The tray icon: 48 × 48, orange and transparent only (a finger's touch on a foil).
    const wxImage icon = Render(48, 48, false, [](wxGraphicsContext& gc, int, int) {
        // Overrides the mode Render() has set. Smooth edges would give half-clear pixels, and
        // SaveXpm() can only write full orange or "None" here.
        gc.SetAntialiasMode(wxANTIALIAS_NONE);
        gc.SetBrush(*wxTRANSPARENT_BRUSH);
        gc.SetPen(wxPen(kOrange, 4));
        gc.DrawRoundedRectangle(3, 3, 42, 42, 7);
        gc.SetPen(wxPen(kOrange, 3));
        gc.DrawEllipse(13, 13, 22, 22);
        gc.SetPen(*wxTRANSPARENT_PEN);
        gc.SetBrush(wxBrush(kOrange));
        // Both circles are centred on 24, the middle of the icon: 13 + 11 and 19 + 5.
        gc.DrawEllipse(19, 19, 10, 10);
    });
    SaveXpm(icon, xpmDir + "/qr7_icon.xpm", "qr7_icon_xpm", {kOrange}, true);

    // The main panel's background: a touch foil with two touches, on transparent.
    const wxImage background = Render(360, 300, false, [](wxGraphicsContext& gc, int w, int h) {
        gc.SetAntialiasMode(wxANTIALIAS_NONE);
        gc.SetPen(wxPen(kGrey, 2));
        gc.SetBrush(*wxTRANSPARENT_BRUSH);
        gc.DrawRoundedRectangle(10, 10, w - 20, h - 20, 16);
        gc.SetPen(wxPen(kPale, 1));
        // Grid lines are 20 apart and stay inside the frame: 16 upright ones from x = 30 to 330,
        // then 13 level ones from y = 30 to 270.
        for (int x = 30; x < w - 20; x += 20) gc.StrokeLine(x, 20, x, h - 20);
        for (int y = 30; y < h - 20; y += 20) gc.StrokeLine(20, y, w - 20, y);
        gc.SetPen(wxPen(kOrange, 6));
        // Drawn after the grid, so the touches cover it. Each ring shares its centre with a dot
        // below: (130, 120) and (240, 190).
        gc.DrawEllipse(100, 90, 60, 60);
        gc.DrawEllipse(210, 160, 60, 60);
        gc.SetPen(*wxTRANSPARENT_PEN);
        gc.SetBrush(wxBrush(kOrange));
        gc.DrawEllipse(118, 108, 24, 24);
        gc.DrawEllipse(228, 178, 24, 24);
    });
    // The order sets the keys in the file: "a" orange, "b" grey, "c" pale. Pale must be listed, or
    // the grid would turn into the nearest other colour.
    SaveXpm(background, xpmDir + "/qr7_background.xpm", "qr7_background_xpm", {kOrange, kGrey, kPale}, true);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: qr7-draw-pictures IMAGES_DIR XPM_DIR\n");
        return 2;
    }
    // The application object has to be set before wxEntryStart(), which initialises it.
    wxApp::SetInstance(new wxApp());
    // A count of 1 shows wxWidgets only the program name, so it doesn't try to read the two
    // folders as its own options.
    int wxArgc = 1;
    if (!wxEntryStart(wxArgc, argv)) return 1;
    // The images and contexts are local to DrawAll(), so they're gone before wxEntryCleanup()
    // shuts the library down.
    const int status = DrawAll(argv[1], argv[2]);
    wxEntryCleanup();
    return status;
}
