#include "gui/XCalibFrame.h"

#include "gui/MonitorCover.h"

#include <cmath>

#include <wx/bmpbuttn.h>
#include <wx/button.h>
#include <wx/dcbuffer.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/slider.h>

namespace {

wxBitmap Picture(const wxString& name, const wxSize& size)
{
    wxLogNull quiet;
    wxImage image;
    if (!image.LoadFile("../Images/" + name, wxBITMAP_TYPE_PNG) || !image.IsOk()) return wxBitmap();
    if (size != wxDefaultSize) image.Rescale(size.x, size.y, wxIMAGE_QUALITY_HIGH);
    return wxBitmap(image);
}

const wxColour kBackground(95, 96, 98);
const wxColour kBlack(0, 0, 0);
const wxColour kGreen(0, 255, 0);
const wxColour kRed(255, 0, 0);

} // namespace

XCalibFrame::XCalibFrame(wxWindow* parent, XCalibFrameCore& model, XCalibFrameDriver& driver)
    : wxFrame(parent, wxID_ANY, "", wxDefaultPosition, wxDefaultSize,
              wxBORDER_SIMPLE | wxSTAY_ON_TOP | wxFRAME_NO_TASKBAR, "frame"),
      model_(model),
      driver_(driver),
      timer_(this, XCalibFrameCore::TimerId)
{
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetBackgroundColour(kBackground);
    if (wxImage::FindHandler(wxBITMAP_TYPE_JPEG) == nullptr) wxInitAllImageHandlers();
    const struct {
        int id;
        long style;
    } sliders[4] = {{XCalibFrameCore::TopSlider, wxSL_VERTICAL},
                    {XCalibFrameCore::LeftSlider, wxSL_HORIZONTAL},
                    {XCalibFrameCore::RightSlider, wxSL_HORIZONTAL},
                    {XCalibFrameCore::BottomSlider, wxSL_VERTICAL}};
    for (const auto& s : sliders) {
        const SliderValue& v = model.slider(static_cast<XCalibFrameCore::Side>(s.id));
        sliders_[s.id] = new wxSlider(this, s.id, v.Get(), v.Min(), v.Max(), wxDefaultPosition, wxDefaultSize,
                                      s.style, wxDefaultValidator, "slider");
    }
    reset_ = new wxButton(this, XCalibFrameCore::ResetButton, "Reset", wxDefaultPosition, wxDefaultSize, 0,
                          wxDefaultValidator, "button");
    cancel_ = new wxButton(this, XCalibFrameCore::CancelButton, "Cancel");
    // Ids 6 … 13: Top, Left, Right, Bottom "+ 1", then their "− 1". The sub_Slider picture
    // shrinks the area, add_Slider enlarges it.
    const char* pictures[8] = {"sub_Slider.png", "sub_Slider.png", "add_Slider.png", "add_Slider.png",
                               "add_Slider.png", "add_Slider.png", "sub_Slider.png", "sub_Slider.png"};
    for (int k = 0; k < 8; ++k)
        steps_[k] = new wxBitmapButton(this, XCalibFrameCore::TopPlus + k, Picture(pictures[k], wxDefaultSize),
                                       wxDefaultPosition, wxDefaultSize, wxBORDER_NONE);
    warning_ = Picture("CalibrationWarningMsg.png", wxSize(338, 104));

    Bind(wxEVT_PAINT, &XCalibFrame::OnPaint, this);
    Bind(wxEVT_SIZE, &XCalibFrame::OnSize, this);
    Bind(wxEVT_SLIDER, &XCalibFrame::OnSlider, this, XCalibFrameCore::TopSlider, XCalibFrameCore::BottomSlider);
    Bind(wxEVT_BUTTON, &XCalibFrame::OnButton, this);
    Bind(wxEVT_LEFT_DCLICK, &XCalibFrame::OnDoubleClick, this);
    Bind(wxEVT_TIMER, &XCalibFrame::OnTimer, this, XCalibFrameCore::TimerId);
    Hide();
    timer_.Start(XCalibFrameCore::kHiddenIntervalMs);
}

XCalibFrame::~XCalibFrame() { timer_.Stop(); }

void XCalibFrame::PlaceControls()
{
    const wxSize c = GetClientSize();
    auto place = [&](wxWindow* w, int id) {
        const XCalibRect r = XCalibFrameCore::layout(id, c.x, c.y);
        w->SetSize(r.x, r.y, r.w, r.h);
    };
    for (int s = 0; s < 4; ++s) place(sliders_[s], s);
    place(reset_, XCalibFrameCore::ResetButton);
    place(cancel_, XCalibFrameCore::CancelButton);
    for (int k = 0; k < 8; ++k) place(steps_[k], XCalibFrameCore::TopPlus + k);
}

void XCalibFrame::OnSize(wxSizeEvent& event)
{
    PlaceControls();
    Refresh();
    event.Skip();
}

void XCalibFrame::Follow()
{
    for (int s = 0; s < 4; ++s) {
        const int v = model_.slider(static_cast<XCalibFrameCore::Side>(s)).Get();
        if (sliders_[s]->GetValue() != v) sliders_[s]->SetValue(v);
        if (sliders_[s]->IsShown() == model_.controlsHidden()) sliders_[s]->Show(!model_.controlsHidden());
    }
    for (wxBitmapButton* b : steps_)
        if (b->IsShown() == model_.controlsHidden()) b->Show(!model_.controlsHidden());
    if (model_.shown()) {
        // Put on the monitor when it opens, and again when the monitor moved or changed size.
        if (!IsShown() || MonitorRect(driver_.CalibrationMonitor()) != covered_)
            covered_ = CoverMonitor(*this, driver_.CalibrationMonitor());
        Refresh(false);
    } else if (IsShown()) {
        UncoverMonitor(*this);
    }
    const int interval = model_.shown() ? XCalibFrameCore::kShownIntervalMs : XCalibFrameCore::kHiddenIntervalMs;
    if (timer_.GetInterval() != interval) timer_.Start(interval);
}

void XCalibFrame::AfterAction()
{
    driver_.RepaintCalibration();
    Follow();
}

void XCalibFrame::OnSlider(wxCommandEvent& event)
{
    model_.slider(static_cast<XCalibFrameCore::Side>(event.GetId())).Set(event.GetInt());
    model_.sliderChanged();
    AfterAction();
}

void XCalibFrame::OnButton(wxCommandEvent& event)
{
    const int id = event.GetId();
    if (id == XCalibFrameCore::ResetButton)
        model_.resetPressed();
    else if (id == XCalibFrameCore::CancelButton)
        model_.cancelPressed();
    else if (id >= XCalibFrameCore::TopPlus && id <= XCalibFrameCore::BottomMinus)
        model_.stepButton(id);
    else
        return event.Skip();
    AfterAction();
}

void XCalibFrame::OnDoubleClick(wxMouseEvent&)
{
    model_.doubleClick();
    Follow();
}

void XCalibFrame::OnTimer(wxTimerEvent&)
{
    const int interval = driver_.CalibrationTick();
    Follow();
    timer_.Start(interval);
}

void XCalibFrame::OnPaint(wxPaintEvent&)
{
    wxAutoBufferedPaintDC dc(this);
    Draw(dc, driver_.LastCalibrationPaint());
}

void XCalibFrame::Draw(wxDC& dc, const XCalibPaint& p)
{
    const wxSize client = GetClientSize();
    dc.SetPen(wxPen(kBackground, 1));
    dc.SetBrush(wxBrush(kBackground));
    dc.DrawRectangle(0, 0, client.x, client.y);

    const wxPen black(kBlack, 4);
    const wxPen green(kGreen, 4);
    const wxPen red(kRed, 4);
    dc.SetPen(black);
    dc.DrawLine(p.areaLeft, p.areaTop, p.areaRight, p.areaTop);
    dc.DrawLine(p.areaRight, p.areaTop, p.areaRight, p.areaBottom);
    dc.DrawLine(p.areaRight, p.areaBottom, p.areaLeft, p.areaBottom);
    dc.DrawLine(p.areaLeft, p.areaBottom, p.areaLeft, p.areaTop);
    if (!p.targets) return;

    auto rings = [&](int a, int b) {
        dc.SetPen(black);
        dc.SetBrush(*wxTRANSPARENT_BRUSH);
        dc.DrawCircle(a, b, p.R);
        dc.DrawCircle(a, b, p.half);
    };
    auto cross = [&](int a, int b) {
        dc.SetPen(green);
        dc.DrawLine(a, b, a + p.arm, b + p.arm);
        dc.DrawLine(a, b, a - p.arm, b + p.arm);
        dc.DrawLine(a, b, a + p.arm, b - p.arm);
        dc.DrawLine(a, b, a - p.arm, b - p.arm);
    };
    for (const XCalibTargetDraw& t : p.target) {
        if (t.drawProgress) {
            dc.SetPen(wxPen(kGreen, 1));
            dc.SetBrush(wxBrush(kGreen));
            dc.DrawCircle(t.a, t.b, t.discRadius);
            rings(t.a, t.b);
            dc.SetPen(red);
            for (int v = 0; v < t.ringLines; ++v) {
                const double r = v * M_PI / 180.0;
                const double c = std::cos(r), s = std::sin(r);
                dc.DrawLine(static_cast<int>(t.a + p.half * c), static_cast<int>(t.b + p.half * s),
                            static_cast<int>(t.a + p.R * c), static_cast<int>(t.b + p.R * s));
            }
            cross(t.a, t.b);
        } else if (t.drawRings) {
            rings(t.a, t.b);
            cross(t.a, t.b);
        }
        if (t.drawWarning && warning_.IsOk()) dc.DrawBitmap(warning_, t.warningX, t.warningY, true);
        if (t.drawPress) {
            dc.SetFont(wxFontInfo(12).Family(wxFONTFAMILY_SWISS).Bold());
            dc.SetTextForeground(kBlack);
            dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
            const wxSize extent = dc.GetTextExtent("Press");
            int x = t.a - extent.x / 2, y = t.b - extent.y / 2;
            if (x < 0) x = 0;
            if (y < 0) y = 0;
            dc.DrawText("Press", x, y);
        }
    }
}
