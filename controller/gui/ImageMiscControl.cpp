#include "gui/ImageMiscControl.h"

#include <wx/dcbuffer.h>

#include "processing/LinearData.h"

ImageMiscControl::ImageMiscControl(wxWindow* parent, wxWindowID id)
    : wxPanel(parent, id, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER, "panel")
{
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &ImageMiscControl::OnPaint, this);
    Bind(wxEVT_SIZE, &ImageMiscControl::OnSize, this);
}

int32_t ImageMiscControl::Limit(int32_t n) { return n < 1 ? 1 : (n > kMaxCells ? kMaxCells : n); }

void ImageMiscControl::SetColumns(int32_t n)
{
    n = Limit(n);
    if (n != columns_) {
        columns_ = n;
        ++changeCount_;
    }
}

void ImageMiscControl::SetRows(int32_t n)
{
    n = Limit(n);
    if (n != rows_) {
        rows_ = n;
        ++changeCount_;
    }
}

void ImageMiscControl::SetColumnFromLine(const LinearData& line, int32_t column)
{
    if (column < 0 || column >= kMaxCells) return;
    SetRows(line.count);
    // A line of no samples counts as one sample long.
    for (int32_t i = 0; i < rows_; ++i) grid_[column * kMaxCells + i] = line.values[i];
    ++changeCount_;
}

void ImageMiscControl::SetRowFromLine(const LinearData& line, int32_t row)
{
    if (row < 0 || row >= kMaxCells) return;
    SetColumns(line.count);
    for (int32_t i = 0; i < columns_; ++i) grid_[i * kMaxCells + row] = line.values[i];
    ++changeCount_;
}

void ImageMiscControl::SetBrightnessScale(float scale)
{
    if (scale != scale_) {
        scale_ = scale;
        ++changeCount_;
    }
}

void ImageMiscControl::RefreshIfChanged()
{
    if (changeCount_ > 0) {
        changeCount_ = 0;
        Refresh(false);
    }
}

void ImageMiscControl::OnSize(wxSizeEvent& event)
{
    ++changeCount_;
    event.Skip();
}

void ImageMiscControl::OnPaint(wxPaintEvent&)
{
    wxAutoBufferedPaintDC dc(this);
    if (!IsShown()) return;
    const wxSize size = GetClientSize();
    const float W = static_cast<float>(size.x);
    const float H = static_cast<float>(size.y);
    const float cellW = W / static_cast<float>(columns_);
    const float cellH = H / static_cast<float>(rows_);

    dc.SetPen(wxPen(wxColour(0, 0, 0), 1, wxPENSTYLE_SOLID));
    dc.SetTextForeground(wxColour(255, 255, 255));
    for (int32_t r = 0; r < rows_; ++r) {
        for (int32_t c = 0; c < columns_; ++c) {
            const float v = grid_[c * kMaxCells + r] * scale_;
            int grey = v >= 255.0f ? 255 : (v <= 0.0f ? 0 : static_cast<int>(v));
            if (grey > 255) grey = 255;
            if (grey < 0) grey = 0;
            dc.SetBrush(wxBrush(wxColour(grey, grey, grey)));
            const int x = static_cast<int>(static_cast<float>(c) * cellW);
            const int y = static_cast<int>(static_cast<float>(r) * cellH);
            const int w = static_cast<int>(static_cast<float>(c + 1) * cellW) - x;
            const int h = static_cast<int>(static_cast<float>(r + 1) * cellH) - y;
            dc.DrawRectangle(x, y, w, h);
        }
    }

    const int da = static_cast<int>(cellW * 0.5f);
    const int db = static_cast<int>(cellH * 0.5f);
    const int d = da < db ? da : db;
    for (const ImagePeak2D& m : markers_) {
        if (!m.x.valid && !m.y.valid) continue;
        const wxColour colour = m.pointerId == 1 ? wxColour(0, 255, 0)
                                : m.pointerId == 2 ? wxColour(0, 0, 255)
                                                   : wxColour(255, 0, 0);
        dc.SetPen(wxPen(colour, 1));
        const int X = static_cast<int>(m.x.position * W);
        const int Y = static_cast<int>(m.y.position * H);
        const int label = m.y.index == 0 ? m.x.index : m.y.index;
        dc.DrawText(wxString::Format("%d", label), X, Y);
        dc.DrawLine(X, Y - d, X, Y + d);
        dc.DrawLine(X - d, Y, X + d, Y);
    }
}
