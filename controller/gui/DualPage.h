// The main panel's controls: the Threshold and Sensitivity sliders with their plus and minus
// buttons, the scan rate text, the two scan image views, the five picture buttons and the
// background picture. The sliders show the core's slider models; every action calls the core.
#pragma once
#include <cstdint>
#include <memory>

#include <wx/bitmap.h>
#include <wx/image.h>
#include <wx/panel.h>

#include "processing/FrameSinks.h"

class ConfigFrame;
class ControllerCore;
class ImageMiscControl;
class ScanRateText;
class wxBitmapButton;
class wxSlider;
class wxStaticBox;
class wxStaticText;

class DualPage : public wxPanel {
public:
    enum Id : int {
        ThresholdSlider = 6000, SensitivitySlider = 6001,
        HideButton = 6002, EnlargeButton = 6003, OptionsButton = 6004, RestartButton = 6005,
        CalibrateButton = 6008, SensitivityPlus = 6009, ThresholdPlus = 6010,
        SensitivityMinus = 6011, ThresholdMinus = 6012,
    };
    static constexpr int kPictureButtons = 5;

    // What the picture buttons act on besides the core: the main window, which owns the panel.
    class Owner {
    public:
        virtual ~Owner() = default;
        // "Calibrate": the calibration window over the foil's monitor.
        virtual void Calibrate() = 0;
        // "Hide": the main window is put away (hidden for the tray icon to bring back, or
        // minimised where the desktop has no tray).
        virtual void HideMainWindow() = 0;
        // "Enlarge": the main window as large as the display.
        virtual void EnlargeMainWindow() = 0;
    };

    DualPage(wxWindow* parent, ControllerCore& core, Owner& owner);
    ~DualPage() override;

    // After every once-per-second refresh: the first one creates the picture buttons; the
    // controls take the models' values.
    void AfterRefresh();
    // The sliders and the configuration dialog show the core's models.
    void ShowModelValues();

    void ShowScanRate(int32_t frames);
    void ShowPluginUsb();
    void ShowPlay();
    void ShowRecord();
    void ShowSliderValues(int32_t threshold, int32_t sensitivity);
    void SetScanViewGain(float gain);

    wxSlider* thresholdSlider() const { return threshold_; }
    wxSlider* sensitivitySlider() const { return sensitivity_; }
    ScanRateText* scanRateText() const { return scanRate_; }
    wxStaticText* thresholdText() const { return thresholdText_; }
    wxStaticText* sensitivityText() const { return sensitivityText_; }
    ImageMiscControl* view1() const { return view1_; }
    ImageMiscControl* view2() const { return view2_; }
    ConfigFrame* configDialog() const { return config_; }
    // Picture button k (0 calibrate … 4 enlarge); null before the first refresh.
    wxBitmapButton* pictureButton(int k) const { return pictures_[k]; }

private:
    class Views;

    void PlaceControls();
    void OnSize(wxSizeEvent& event);
    void OnPaint(wxPaintEvent& event);
    void OnSlider(wxCommandEvent& event);
    void OnButton(wxCommandEvent& event);
    void SetScanRate(const wxString& text, const wxColour& colour);

    ControllerCore& core_;
    Owner& owner_;
    std::unique_ptr<Views> views_;
    wxStaticBox* thresholdBox_ = nullptr;
    wxStaticBox* sensitivityBox_ = nullptr;
    wxStaticBox* scanRateBox_ = nullptr;
    wxSlider* threshold_ = nullptr;
    wxSlider* sensitivity_ = nullptr;
    wxStaticText* thresholdText_ = nullptr;
    wxStaticText* sensitivityText_ = nullptr;
    wxBitmapButton* thresholdMinus_ = nullptr;
    wxBitmapButton* thresholdPlus_ = nullptr;
    wxBitmapButton* sensitivityMinus_ = nullptr;
    wxBitmapButton* sensitivityPlus_ = nullptr;
    ScanRateText* scanRate_ = nullptr;
    ImageMiscControl* view1_ = nullptr;
    ImageMiscControl* view2_ = nullptr;
    ConfigFrame* config_ = nullptr;
    wxBitmapButton* pictures_[kPictureButtons] = {};
    // The pictures as loaded; each button shows its picture fitted inside its border.
    wxImage minusPicture_;
    wxImage plusPicture_;
    wxBitmap background_;
};
