#include "gui/MSGFrame.h"

#include <wx/dcbuffer.h>
#include <wx/display.h>
#include <wx/log.h>

#include "gui/MonitorCover.h"
#include "processing/CalibrationShared.h"

namespace {

wxImage LoadJpeg(const wxString& name)
{
    wxLogNull quiet;
    wxImage image;
    if (!image.LoadFile("../Images/" + name, wxBITMAP_TYPE_JPEG)) return wxImage();
    return image;
}

} // namespace

MSGFrame::Bar MSGFrame::Geometry(int W, int H, int progress)
{
    Bar bar;
    int p = progress < 0 ? 0 : (progress > 1000 ? 1000 : progress);
    const int a = W / 7;
    const int b = H / 40;
    bar.left = static_cast<int>(W * 0.5) - a;
    bar.top = static_cast<int>(H * 0.4) - b;
    if (p >= 999) {
        bar.hide = true;
        p = 1;
    }
    bar.width = 2 * a;
    bar.height = 2 * b;
    bar.fill = 2 * static_cast<int>(p / 1000.0 * a);
    return bar;
}

MSGFrame::MSGFrame(wxWindow* parent, const SensitivityMeasureRecord& measure)
    : wxFrame(parent, wxID_ANY, "", wxDefaultPosition, wxDefaultSize,
              wxBORDER_SIMPLE | wxSTAY_ON_TOP | wxFRAME_NO_TASKBAR, "frame"),
      measure_(measure),
      timer_(this, kTimerId)
{
    if (wxImage::FindHandler(wxBITMAP_TYPE_JPEG) == nullptr) wxInitAllImageHandlers();
    tips_ = LoadJpeg("calibration-tips.jpg");
    wait_ = LoadJpeg("please-wait.jpg");
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetBackgroundColour(wxColour(95, 96, 98));
    Bind(wxEVT_PAINT, &MSGFrame::OnPaint, this);
    Bind(wxEVT_TIMER, &MSGFrame::OnTimer, this, kTimerId);
    Bind(wxEVT_ERASE_BACKGROUND, [](wxEraseEvent&) {});
    timer_.Start(kIntervalMs);
    Hide();
}

MSGFrame::~MSGFrame() { timer_.Stop(); }

void MSGFrame::ShowOnMonitor(const qr7::DisplayInfo& monitor)
{
    display_ = CoverMonitor(*this, monitor).GetSize();
}

void MSGFrame::OnTimer(wxTimerEvent&)
{
    Refresh(true);
    timer_.Start(kIntervalMs);
}

void MSGFrame::OnPaint(wxPaintEvent&)
{
    wxAutoBufferedPaintDC dc(this);
    const wxSize client = GetClientSize();
    const wxColour background = GetBackgroundColour();
    dc.SetPen(wxPen(background, 1));
    dc.SetBrush(wxBrush(background));
    dc.DrawRectangle(0, 0, client.x, client.y);

    const wxSize display = display_.x > 0 ? display_ : wxGetDisplaySize();
    const Bar bar = Geometry(display.x, display.y, measure_.noiseCount);
    if (bar.hide) UncoverMonitor(*this);
    dc.SetPen(wxPen(*wxBLACK, 4));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawRectangle(bar.left, bar.top, bar.width, bar.height);
    dc.SetBrush(wxBrush(wxColour(248, 152, 29)));
    dc.DrawRectangle(bar.left, bar.top, bar.fill, bar.height);

    const int w = client.x, h = client.y;
    if (tips_.IsOk()) dc.DrawBitmap(wxBitmap(tips_.Scale(621, 485)), w / 2 - 310, h / 2, false);
    if (wait_.IsOk()) dc.DrawBitmap(wxBitmap(wait_.Scale(541, 104)), w / 2 - 270, h / 4, false);
}
