#include "gui/ScanRateText.h"

#include <wx/dcbuffer.h>
#include <wx/dcclient.h>

ScanRateText::ScanRateText(wxWindow* parent)
    : wxWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE, "staticText")
{
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetFont(wxFontInfo(kPointSize));
    Bind(wxEVT_PAINT, &ScanRateText::OnPaint, this);
    Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        Refresh();
        event.Skip();
    });
}

void ScanRateText::SetLabel(const wxString& label)
{
    if (label == label_) return;
    label_ = label;
    Refresh();
}

wxFont ScanRateText::FittedFont() const
{
    const wxSize room = GetClientSize();
    wxFont font = GetFont();
    wxClientDC dc(const_cast<ScanRateText*>(this));
    for (int points = kPointSize; points >= kSmallestPointSize; --points) {
        font.SetPointSize(points);
        dc.SetFont(font);
        const wxSize text = dc.GetTextExtent(label_);
        // A pixel of the box's colour on each side of the text.
        if (text.x + 2 <= room.x && text.y + 2 <= room.y) return font;
    }
    return font;
}

void ScanRateText::OnPaint(wxPaintEvent&)
{
    wxAutoBufferedPaintDC dc(this);
    const wxSize size = GetClientSize();
    dc.SetBackground(wxBrush(GetBackgroundColour()));
    dc.Clear();
    dc.SetFont(FittedFont());
    dc.SetTextForeground(*wxBLACK);
    const wxSize text = dc.GetTextExtent(label_);
    dc.DrawText(label_, (size.x - text.x) / 2, (size.y - text.y) / 2);
}
