// The calibration window: a full-screen frame that draws what XCalibFrameCore's paint decided
// (area rectangle, targets, rings, progress, "Press", the warning picture) and hands the
// user's sliders, buttons and double click to that model. It holds no procedure logic.
#pragma once
#include <wx/bitmap.h>
#include <wx/frame.h>
#include <wx/timer.h>

#include <qr7platform/display.h>

#include "calibration/XCalibFrameCore.h"

class wxBitmapButton;
class wxButton;
class wxDC;
class wxSlider;

// What the window needs of the controller: a repaint of the model (which may move sliders and
// record target positions), the model's timer tick, and the last paint's result.
class XCalibFrameDriver {
public:
    virtual ~XCalibFrameDriver() = default;
    virtual void RepaintCalibration() = 0;
    // Runs timer 5999; returns the interval to restart it with.
    virtual int CalibrationTick() = 0;
    virtual const XCalibPaint& LastCalibrationPaint() const = 0;
    // The monitor the window covers (the foil's).
    virtual const qr7::DisplayInfo& CalibrationMonitor() const = 0;
};

class XCalibFrame : public wxFrame {
public:
    XCalibFrame(wxWindow* parent, XCalibFrameCore& model, XCalibFrameDriver& driver);
    ~XCalibFrame() override;

    // The window follows its model: shown or hidden, covering the foil's monitor in full
    // screen, sliders and control visibility as the model has them, and a repaint.
    void Follow();
    // Draws one paint result (public so tests can draw into a recording context).
    void Draw(wxDC& dc, const XCalibPaint& paint);

    wxTimer& timer() { return timer_; }
    wxSlider* slider(int side) const { return sliders_[side]; }
    wxButton* resetButton() const { return reset_; }
    wxButton* cancelButton() const { return cancel_; }
    wxBitmapButton* stepButton(int id) const { return steps_[id - XCalibFrameCore::TopPlus]; }

private:
    void PlaceControls();
    void OnPaint(wxPaintEvent& event);
    void OnSize(wxSizeEvent& event);
    void OnSlider(wxCommandEvent& event);
    void OnButton(wxCommandEvent& event);
    void OnDoubleClick(wxMouseEvent& event);
    void OnTimer(wxTimerEvent& event);
    void AfterAction();

    XCalibFrameCore& model_;
    XCalibFrameDriver& driver_;
    wxSlider* sliders_[4] = {};
    wxButton* reset_ = nullptr;
    wxButton* cancel_ = nullptr;
    wxBitmapButton* steps_[8] = {};
    wxBitmap warning_;
    wxTimer timer_;
    wxRect covered_;  // the monitor rectangle the shown window was put on
};
