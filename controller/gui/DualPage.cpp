#include "gui/DualPage.h"

#include <algorithm>

#include <wx/bmpbuttn.h>
#include <wx/dcclient.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/slider.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include "global/Global_Data.h"
#include "processing/LinearData.h"
#include "gui/ConfigFrame.h"
#include "shell/ControllerCore.h"
#include "gui/qr7_background.xpm"
#include "gui/ImageMiscControl.h"
#include "gui/PlaceByPercent.h"
#include "gui/ScanRateText.h"

namespace {

// A button picture from "../Images/"; a missing file gives an empty picture of `emptySize`.
wxImage ButtonPicture(const wxString& name, const wxSize& emptySize)
{
    wxLogNull quiet;
    wxImage image;
    if (image.LoadFile("../Images/" + name, wxBITMAP_TYPE_PNG) && image.IsOk()) return image;
    image.Create(emptySize.x, emptySize.y);
    return image;
}

// Shows the whole picture inside the button's border: the picture as it is when it fits, else
// scaled down with its proportions kept. The border is what the theme adds around a picture
// (the button's best size less the picture's), so the button keeps its place and size.
void FitPicture(wxBitmapButton* button, const wxImage& picture)
{
    if (!picture.IsOk()) return;
    button->SetBitmap(wxBitmap(picture));
    button->InvalidateBestSize();
    const wxSize best = button->GetBestSize();
    const wxSize room = button->GetSize() - (best - picture.GetSize());
    if (room.x <= 0 || room.y <= 0) return;
    const double scale = std::min({1.0, static_cast<double>(room.x) / picture.GetWidth(),
                                   static_cast<double>(room.y) / picture.GetHeight()});
    if (scale >= 1.0) return;
    const int w = std::max(1, static_cast<int>(picture.GetWidth() * scale));
    const int h = std::max(1, static_cast<int>(picture.GetHeight() * scale));
    button->SetBitmap(wxBitmap(picture.Scale(w, h, wxIMAGE_QUALITY_HIGH)));
}

struct PictureButton {
    int id;
    const char* picture;
};
const PictureButton kPictures[DualPage::kPictureButtons] = {
    {DualPage::CalibrateButton, "calibrate.png"}, {DualPage::RestartButton, "restart.png"},
    {DualPage::OptionsButton, "tunexa.png"},       {DualPage::HideButton, "minimize.png"},
    {DualPage::EnlargeButton, "maximize.png"},
};

} // namespace

// The frame processing's feed of the two scan image views: view 1 shows the Y profile as one
// row, view 2 the X profile as one column.
class DualPage::Views final : public ScanViewFeed {
public:
    Views(ImageMiscControl& one, ImageMiscControl& two) : one_(one), two_(two) {}

    void ProfileLength(Axis axis, int32_t length) override
    {
        if (axis == X)
            one_.SetColumns(length);
        else
            two_.SetRows(length);
    }
    void Profile(Axis axis, const LinearData& work, const ImagePeak2D& marker0, const ImagePeak2D& marker1) override
    {
        ImageMiscControl& view = axis == X ? two_ : one_;
        if (axis == X)
            view.SetColumnFromLine(work, 0);
        else
            view.SetRowFromLine(work, 0);
        view.Marker(0) = marker0;
        view.Marker(1) = marker1;
    }
    void RefreshIfChanged() override
    {
        one_.RefreshIfChanged();
        two_.RefreshIfChanged();
    }

private:
    ImageMiscControl& one_;
    ImageMiscControl& two_;
};

DualPage::DualPage(wxWindow* parent, ControllerCore& core, Owner& owner)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "panel"),
      core_(core),
      owner_(owner),
      background_(qr7_background_xpm)
{
    SetBackgroundColour(*wxWHITE);
    const wxSize pm(35, 45);

    thresholdBox_ = new wxStaticBox(this, wxID_ANY, "Threshold");
    threshold_ = new wxSlider(this, ThresholdSlider, core.threshold().Get(), core.threshold().Min(),
                              core.threshold().Max(), wxDefaultPosition, wxDefaultSize, wxSL_HORIZONTAL,
                              wxDefaultValidator, "slider");
    thresholdText_ = new wxStaticText(this, wxID_ANY, "##");
    minusPicture_ = ButtonPicture("sub.png", pm);
    plusPicture_ = ButtonPicture("add.png", pm);
    thresholdMinus_ = new wxBitmapButton(this, ThresholdMinus, wxBitmap(minusPicture_));
    thresholdPlus_ = new wxBitmapButton(this, ThresholdPlus, wxBitmap(plusPicture_));

    sensitivityBox_ = new wxStaticBox(this, wxID_ANY, "Sensitivity");
    sensitivity_ = new wxSlider(this, SensitivitySlider, core.sensitivity().Get(), core.sensitivity().Min(),
                                core.sensitivity().Max(), wxDefaultPosition, wxDefaultSize, wxSL_HORIZONTAL,
                                wxDefaultValidator, "slider");
    sensitivityText_ = new wxStaticText(this, wxID_ANY, "##");
    sensitivityMinus_ = new wxBitmapButton(this, SensitivityMinus, wxBitmap(minusPicture_));
    sensitivityPlus_ = new wxBitmapButton(this, SensitivityPlus, wxBitmap(plusPicture_));
    for (wxBitmapButton* b : {thresholdMinus_, thresholdPlus_, sensitivityMinus_, sensitivityPlus_})
        b->SetBackgroundColour(*wxWHITE);

    scanRateBox_ = new wxStaticBox(this, wxID_ANY, "Scan Rate");
    scanRate_ = new ScanRateText(this);

    view1_ = new ImageMiscControl(this);
    view2_ = new ImageMiscControl(this);
    const auto& p = core.panel();
    view1_->SetColumns(p.XLength());
    view1_->SetRows(1);
    view2_->SetColumns(1);
    view2_->SetRows(p.YLength());
    views_ = std::make_unique<Views>(*view1_, *view2_);
    core.SetScanViews(views_.get());

    // The configuration dialog: hidden for the whole run, beside the panel in the notebook.
    config_ = new ConfigFrame(parent, core.config());

    Bind(wxEVT_SIZE, &DualPage::OnSize, this);
    Bind(wxEVT_PAINT, &DualPage::OnPaint, this);
    Bind(wxEVT_SLIDER, &DualPage::OnSlider, this, ThresholdSlider, SensitivitySlider);
    Bind(wxEVT_BUTTON, &DualPage::OnButton, this);
}

DualPage::~DualPage() { core_.SetScanViews(nullptr); }

void DualPage::PlaceControls()
{
    PlaceByPercent(this, thresholdBox_, 0, 10, 19, 16);
    PlaceByPercent(this, threshold_, 2, 14, 15, 6);
    PlaceByPercent(this, thresholdText_, 7, 12, 2, 2);
    PlaceByPercent(this, thresholdMinus_, 2, 20, 3, 5);
    PlaceByPercent(this, thresholdPlus_, 14, 20, 3, 5);
    PlaceByPercent(this, sensitivityBox_, 0, 27, 19, 17);
    PlaceByPercent(this, sensitivity_, 2, 32, 15, 6);
    PlaceByPercent(this, sensitivityText_, 7, 30, 2, 2);
    PlaceByPercent(this, sensitivityMinus_, 2, 38, 3, 5);
    PlaceByPercent(this, sensitivityPlus_, 14, 38, 3, 5);
    PlaceByPercent(this, scanRateBox_, 0, 44, 19, 17);
    PlaceByPercent(this, scanRate_, 8, 50, 4, 6);
    PlaceByPercent(this, view1_, 26, 11, 71, 8);
    PlaceByPercent(this, view2_, 20, 11, 6, 88);
    for (wxBitmapButton* b : {thresholdMinus_, sensitivityMinus_}) FitPicture(b, minusPicture_);
    for (wxBitmapButton* b : {thresholdPlus_, sensitivityPlus_}) FitPicture(b, plusPicture_);
}

void DualPage::OnSize(wxSizeEvent& event)
{
    PlaceControls();
    Refresh();
    event.Skip();
}

// The background picture, scaled by (W / 2) / picture width and H / picture height (each at
// most 1), at (W / 2 + 50, H / 2) in the scaled coordinates.
void DualPage::OnPaint(wxPaintEvent&)
{
    wxPaintDC dc(this);
    if (!background_.IsOk()) return;
    const wxSize size = GetClientSize();
    auto clamp = [](double v) { return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v); };
    const double sx = clamp((size.x / 2.0) / background_.GetWidth());
    const double sy = clamp(static_cast<double>(size.y) / background_.GetHeight());
    if (sx <= 0.0 || sy <= 0.0) return;
    dc.SetUserScale(sx, sy);
    dc.DrawBitmap(background_, size.x / 2 + 50, size.y / 2, true);
    dc.SetUserScale(1.0, 1.0);
}

void DualPage::AfterRefresh()
{
    if (pictures_[0] == nullptr && core_.panelReady()) {
        for (int k = 0; k < kPictureButtons; ++k) {
            const wxImage picture = ButtonPicture(kPictures[k].picture, wxSize(120, 44));
            pictures_[k] = new wxBitmapButton(this, kPictures[k].id, wxBitmap(picture), wxPoint(10 + k * 130, 10),
                                              wxSize(120, 44), 0, wxDefaultValidator, "button");
            FitPicture(pictures_[k], picture);
        }
    }
    ShowModelValues();
    Refresh();
}

void DualPage::ShowModelValues()
{
    if (threshold_->GetValue() != core_.threshold().Get()) threshold_->SetValue(core_.threshold().Get());
    if (sensitivity_->GetValue() != core_.sensitivity().Get()) sensitivity_->SetValue(core_.sensitivity().Get());
    config_->ShowValues();
}

void DualPage::OnSlider(wxCommandEvent& event)
{
    if (event.GetId() == ThresholdSlider)
        core_.threshold().Set(event.GetInt());
    else
        core_.sensitivity().Set(event.GetInt());
    core_.SaveSettings();
}

void DualPage::OnButton(wxCommandEvent& event)
{
    switch (event.GetId()) {
    case ThresholdPlus:
        core_.StepThreshold(+1);
        break;
    case ThresholdMinus:
        core_.StepThreshold(-1);
        break;
    case SensitivityPlus:
        core_.StepSensitivity(+1);
        break;
    case SensitivityMinus:
        core_.StepSensitivity(-1);
        break;
    case CalibrateButton:
        owner_.Calibrate();
        break;
    case RestartButton:
        core_.SaveSettings();
        core_.Restart();
        return;
    case OptionsButton:
        core_.global().startupCheck(2);
        break;
    case HideButton:
        owner_.HideMainWindow();
        break;
    case EnlargeButton:
        owner_.EnlargeMainWindow();
        break;
    default:
        event.Skip();
        return;
    }
    ShowModelValues();
}

void DualPage::SetScanRate(const wxString& text, const wxColour& colour)
{
    if (scanRate_->GetLabel() != text) scanRate_->SetLabel(text);
    if (scanRate_->GetBackgroundColour() != colour) {
        scanRate_->SetBackgroundColour(colour);
        scanRate_->Refresh();
    }
}

void DualPage::ShowScanRate(int32_t frames) { SetScanRate(wxString::Format("%d", frames), *wxGREEN); }
void DualPage::ShowPluginUsb() { SetScanRate("Plugin USB", *wxRED); }
void DualPage::ShowPlay() { SetScanRate("Play", *wxYELLOW); }
void DualPage::ShowRecord() { SetScanRate("Rec", wxTheColourDatabase->Find("PINK")); }

void DualPage::ShowSliderValues(int32_t threshold, int32_t sensitivity)
{
    thresholdText_->SetLabel(wxString::Format("%d", threshold));
    sensitivityText_->SetLabel(wxString::Format("%d", sensitivity));
}

void DualPage::SetScanViewGain(float gain)
{
    view1_->SetBrightnessScale(gain);
    view2_->SetBrightnessScale(gain);
}
