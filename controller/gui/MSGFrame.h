// The message window: shown on the whole display the first time a calibration starts in a run,
// with the calibration tips, a "please wait" picture and a progress bar of the noise samples
// the edge stages gather; it hides itself when the count reaches 999.
#pragma once
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/timer.h>

#include <qr7platform/display.h>

struct SensitivityMeasureRecord;

class MSGFrame : public wxFrame {
public:
    static constexpr int kTimerId = 5999;
    static constexpr int kIntervalMs = 1000;

    // The bar for a W × H display at progress p (0 … 1000).
    struct Bar {
        int left = 0, top = 0, width = 0, height = 0;
        int fill = 0;       // width of the orange fill
        bool hide = false;  // p ≥ 999: the window hides itself
    };
    static Bar Geometry(int W, int H, int progress);

    // measure: the sensitivity measurement whose noise count the bar shows.
    MSGFrame(wxWindow* parent, const SensitivityMeasureRecord& measure);
    ~MSGFrame() override;

    // Covers the monitor in full screen (its position and size first) and shows the window.
    void ShowOnMonitor(const qr7::DisplayInfo& monitor);
    wxTimer& timer() { return timer_; }

private:
    void OnPaint(wxPaintEvent& event);
    void OnTimer(wxTimerEvent& event);

    const SensitivityMeasureRecord& measure_;
    wxImage tips_;
    wxImage wait_;
    wxTimer timer_;
    wxSize display_;  // the monitor's size, W × H of the bar
};
