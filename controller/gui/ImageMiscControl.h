// A scan image view: one processed edge profile as a strip of grey cells, with a cross and the
// sample index at each detected peak. The main panel owns two; the frame processing feeds them.
#pragma once
#include <cstdint>

#include <wx/panel.h>

#include "processing/ImagePeak.h"

class LinearData;

class ImageMiscControl : public wxPanel {
public:
    static constexpr int32_t kMaxCells = 64;
    static constexpr int kMarkers = 4;

    ImageMiscControl(wxWindow* parent, wxWindowID id = wxID_ANY);
    ~ImageMiscControl() override = default;

    void SetColumns(int32_t n);
    void SetRows(int32_t n);
    void SetColumnFromLine(const LinearData& line, int32_t column);
    void SetRowFromLine(const LinearData& line, int32_t row);
    ImagePeak2D& Marker(int index) { return markers_[index]; }
    void SetBrightnessScale(float scale);
    // Repaints the whole view when something changed since the last repaint.
    void RefreshIfChanged();

    int32_t Columns() const { return columns_; }
    int32_t Rows() const { return rows_; }
    int32_t ChangeCount() const { return changeCount_; }
    float BrightnessScale() const { return scale_; }
    float Cell(int32_t row, int32_t column) const { return grid_[column * kMaxCells + row]; }

private:
    void OnPaint(wxPaintEvent& event);
    void OnSize(wxSizeEvent& event);
    static int32_t Limit(int32_t n);

    int32_t changeCount_ = 1;
    int32_t columns_ = 1;
    int32_t rows_ = 1;
    float grid_[kMaxCells * kMaxCells] = {};
    float scale_ = 1.0f;
    ImagePeak2D markers_[kMarkers];
};
