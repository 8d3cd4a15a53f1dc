// One bar graph of the graph page: horizontal bars stacked top to bottom, drawn straight onto
// the window and only where a bar's length changed since it was last drawn.
#pragma once
#include <cstdint>

#include <wx/panel.h>

class GraphControl : public wxPanel {
public:
    static constexpr int32_t kMaxBars = 128;

    GraphControl(wxWindow* parent, wxWindowID id = wxID_ANY);
    ~GraphControl() override = default;

    void SetRange(float low, float high);
    void SetBarCount(int32_t n);
    // Draws the first bar-count values through a client device context. `showValues` is the
    // "Graph_Value" switch: each redrawn bar also shows its value in per cent.
    void Draw(const float* values, bool showValues);

    float Low() const { return low_; }
    float High() const { return high_; }
    int32_t BarCount() const { return barCount_; }
    int32_t LastLength(int32_t i) const { return lastLength_[i]; }
    bool Drawn() const { return drawn_; }
    // Bars drawn (not skipped as unchanged) by the last Draw.
    int32_t BarsDrawnLastTime() const { return barsDrawn_; }

private:
    void OnPaint(wxPaintEvent& event);
    void OnSize(wxSizeEvent& event);

    float low_ = -5.0f;
    float high_ = 100.0f;
    int32_t barCount_ = 0;
    int32_t orientation_ = 1;
    int32_t lastLength_[kMaxBars] = {};
    float lastShown_[kMaxBars] = {};
    bool drawn_ = false;
    int32_t barsDrawn_ = 0;
};

// A grey-level grid of up to 256 values; the graph page keeps three of them, hidden.
class ImageControl : public wxPanel {
public:
    static constexpr int32_t kMaxValues = 256;

    ImageControl(wxWindow* parent, wxWindowID id = wxID_ANY);
    ~ImageControl() override = default;

    void SetRange(float low, float high);
    void SetCount(int32_t n);
    void SetAutomaticRange(bool on) { automatic_ = on; }
    float* Values() { return values_; }
    int32_t Columns() const { return columns_; }
    int32_t Rows() const { return rows_; }

private:
    void OnPaint(wxPaintEvent& event);

    float low_ = 0.0f;
    float high_ = 100.0f;
    int32_t count_ = 0;
    int32_t columns_ = 1;
    int32_t rows_ = 1;
    float values_[kMaxValues] = {};
    bool automatic_ = true;
};
