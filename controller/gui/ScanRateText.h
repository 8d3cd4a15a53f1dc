// The main panel's scan rate text: a box in its own background colour ("GREEN", "RED",
// "YELLOW", "PINK") with its text centred both ways, in a 15-point font, or in the largest
// smaller one with which the whole text fits the box ("Plugin USB" in a narrow one). Drawn by
// itself, since a toolkit's static text centres only along the line, and clips what is too wide.
#pragma once
#include <wx/font.h>
#include <wx/window.h>

class ScanRateText : public wxWindow {
public:
    static constexpr int kPointSize = 15;
    static constexpr int kSmallestPointSize = 6;

    // Window name "staticText", initial text "#".
    explicit ScanRateText(wxWindow* parent);

    void SetLabel(const wxString& label) override;
    wxString GetLabel() const override { return label_; }

    // The font the text is drawn in at the window's present size.
    wxFont FittedFont() const;

private:
    void OnPaint(wxPaintEvent& event);

    wxString label_ = "#";
};
