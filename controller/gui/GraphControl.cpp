#include "gui/GraphControl.h"

#include <cmath>

#include <wx/dcbuffer.h>
#include <wx/dcclient.h>

GraphControl::GraphControl(wxWindow* parent, wxWindowID id)
    : wxPanel(parent, id, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER, "panel")
{
    SetBackgroundColour(*wxWHITE);
    Bind(wxEVT_PAINT, &GraphControl::OnPaint, this);
    Bind(wxEVT_SIZE, &GraphControl::OnSize, this);
}

void GraphControl::SetRange(float low, float high)
{
    if (low > high) {
        const float t = low;
        low = high;
        high = t;
    }
    if (high - low < 0.1f) high = low + 0.1f;
    if (low != low_ || high != high_) {
        low_ = low;
        high_ = high;
        drawn_ = false;
        Refresh();
    }
}

void GraphControl::SetBarCount(int32_t n)
{
    n = n < 0 ? 0 : (n > kMaxBars ? kMaxBars : n);
    if (n != barCount_) {
        barCount_ = n;
        drawn_ = false;
        Refresh();
    }
}

void GraphControl::OnSize(wxSizeEvent& event)
{
    drawn_ = false;
    Refresh();
    event.Skip();
}

void GraphControl::OnPaint(wxPaintEvent&)
{
    wxPaintDC dc(this);
    const wxSize size = GetClientSize();
    dc.SetPen(*wxBLACK_PEN);
    dc.DrawLine(size.x - 1, 0, size.x - 1, size.y - 1);
    drawn_ = false;
}

void GraphControl::Draw(const float* values, bool showValues)
{
    barsDrawn_ = 0;
    const wxSize size = GetClientSize();
    const int W = size.x;
    const int H = size.y;
    if (values == nullptr || barCount_ == 0 || H < 4 || orientation_ != 1) {
        drawn_ = true;
        return;
    }
    wxClientDC dc(this);
    const float scale = static_cast<float>(W - 1) / (high_ - low_);
    const float h = static_cast<float>(H - 3) / static_cast<float>(barCount_);
    float y = 1.0f;
    const wxPen white(*wxWHITE, 1);
    const wxPen green(wxColour(0, 255, 0), 1);
    const wxPen grey(wxColour(128, 128, 128), 1);
    for (int32_t i = 0; i < barCount_; ++i) {
        const float scaled = (values[i] - low_) * scale;
        const int len = static_cast<int>(scaled);
        const int next = len + 1;
        if (!(drawn_ && next == lastLength_[i])) {
            ++barsDrawn_;
            const int top = static_cast<int>(y);
            const int bottom = static_cast<int>(y + h);
            const int textY = top + 2;
            const int L = lastLength_[i];
            if (L > 0 && L < W - 2) {
                dc.SetPen(white);
                dc.SetBrush(*wxWHITE_BRUSH);
                // Every row the bar's lines may have covered, top + 1 … bottom − 1: GTK draws a
                // line's end point too, so a rectangle one row shorter left a green row behind.
                dc.DrawRectangle(0, top + 1, L + 2, bottom - top - 1);
                dc.SetTextForeground(*wxWHITE);
                const wxString number = wxString::Format("%d", i + 1);
                dc.DrawText(number, W - 25, textY);
                // White text leaves the smoothed edges of the black glyphs behind: their boxes
                // go white as well.
                dc.DrawRectangle(wxRect(wxPoint(W - 25, textY), dc.GetTextExtent(number)));
                if (showValues) {
                    const wxString value = wxString::Format("%.2f", lastShown_[i]);
                    dc.DrawText(value, W - 85, textY);
                    dc.DrawRectangle(wxRect(wxPoint(W - 85, textY), dc.GetTextExtent(value)));
                }
            }
            const float shown = values[i] / 4000.0f * 100.0f;
            if (len >= 0 && next < W - 2) {
                dc.SetPen(green);
                for (int x = 0; x <= next; ++x) dc.DrawLine(x, top + 1, x, bottom - 1);
                dc.SetTextForeground(*wxBLACK);
                dc.DrawText(wxString::Format("%d", i + 1), W - 25, textY);
                if (showValues) dc.DrawText(wxString::Format("%.2f", shown), W - 85, textY);
            }
            lastLength_[i] = next;
            lastShown_[i] = shown;
            if (i > 0) {
                dc.SetPen(grey);
                dc.DrawLine(0, top, W - 1, top);
            }
        }
        y += h;
    }
    drawn_ = true;
}

ImageControl::ImageControl(wxWindow* parent, wxWindowID id)
    : wxPanel(parent, id, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER, "panel")
{
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &ImageControl::OnPaint, this);
}

void ImageControl::SetRange(float low, float high)
{
    if (low > high) {
        const float t = low;
        low = high;
        high = t;
    }
    if (high - low < 0.1f) high = low + 0.1f;
    low_ = low;
    high_ = high;
}

void ImageControl::SetCount(int32_t n)
{
    n = n < 0 ? 0 : (n > kMaxValues ? kMaxValues : n);
    if (n == count_) return;
    count_ = n;
    int32_t c = static_cast<int32_t>(std::sqrt(static_cast<double>(n)));
    columns_ = c < 1 ? 1 : (c > 16 ? 16 : c);
    int32_t r = (n + columns_ - 1) / columns_;
    rows_ = r < 1 ? 1 : (r > 16 ? 16 : r);
}

void ImageControl::OnPaint(wxPaintEvent&)
{
    wxAutoBufferedPaintDC dc(this);
    if (count_ <= 0 || count_ > kMaxValues) return;
    const wxSize size = GetClientSize();
    const int cw = size.x / columns_;
    const int ch = size.y / rows_;
    if (automatic_) {
        float lo = values_[0], hi = values_[0];
        for (int32_t i = 1; i < count_; ++i) {
            if (values_[i] < lo) lo = values_[i];
            if (values_[i] > hi) hi = values_[i];
        }
        SetRange(lo, hi);
    }
    dc.SetPen(*wxWHITE_PEN);
    for (int32_t r = 0; r < rows_; ++r) {
        for (int32_t c = 0; c < columns_; ++c) {
            const int32_t i = r * columns_ + c;
            int grey = 0;
            if (i < count_) {
                const float g = (values_[i] - low_) * 255.0f / (high_ - low_);
                grey = g <= 0.0f ? 0 : (g >= 255.0f ? 255 : static_cast<int>(g));
            }
            dc.SetBrush(wxBrush(wxColour(grey, grey, grey)));
            dc.DrawRectangle(c * cw, r * ch, cw, ch);
        }
    }
}
