#include "gui/Advanced_Panel.h"

#include <wx/bmpbuttn.h>
#include <wx/checkbox.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

namespace {

wxBitmap Picture(const wxString& name)
{
    wxLogNull quiet;
    wxImage image;
    if (image.LoadFile("../Images/" + name, wxBITMAP_TYPE_PNG) && image.IsOk()) return wxBitmap(image);
    return wxBitmap(wxSize(35, 55));
}

} // namespace

Advanced_Panel::Advanced_Panel(wxWindow* parent, Edge_Stretch& stretch, const std::string& settingsPath)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER, "panel"),
      core_(stretch, settingsPath),
      timer_(this, Advanced_PanelCore::TimerId)
{
    SetBackgroundColour(*wxWHITE);
    group_ = new wxStaticBox(this, 5105, "Edge Gain", wxPoint(0, 80), wxSize(350, 290), 0, "groupBox");
    group_->SetFont(wxFontInfo(7));
    check_ = new wxCheckBox(this, Advanced_PanelCore::EnableCheck, "Enable Edge Gain", wxPoint(10, 100),
                            wxSize(320, 30), 0, wxDefaultValidator, "check");
    check_->SetFont(wxFontInfo(7));
    for (int i = 0; i < 4; ++i) {
        labels_[i] = new wxStaticText(this, Advanced_PanelCore::LeftLabel + i, "", wxPoint(10, 160 + 50 * i),
                                      wxSize(100, 60), 0, "staticText");
        labels_[i]->SetFont(wxFontInfo(13));
        // add (even id) at x 280, sub (odd id) at x 230, one row per side.
        for (int k = 0; k < 2; ++k) {
            const int id = 2 * i + k;
            buttons_[id] = new wxBitmapButton(this, id, Picture(k == 0 ? "add.png" : "sub.png"),
                                              wxPoint(k == 0 ? 280 : 230, 142 + 50 * i), wxSize(35, 55),
                                              wxBORDER_NONE, wxDefaultValidator, "button");
        }
    }
    Bind(wxEVT_BUTTON, &Advanced_Panel::OnButton, this, Advanced_PanelCore::LeftAdd, Advanced_PanelCore::BottomSub);
    Bind(wxEVT_CHECKBOX, &Advanced_Panel::OnCheck, this, Advanced_PanelCore::EnableCheck);
    Bind(wxEVT_TIMER, &Advanced_Panel::OnTimer, this, Advanced_PanelCore::TimerId);
    ShowState();
    timer_.Start(Advanced_PanelCore::kTimerIntervalMs);
}

Advanced_Panel::~Advanced_Panel() { timer_.Stop(); }

void Advanced_Panel::ShowState()
{
    if (check_->GetValue() != core_.checked()) check_->SetValue(core_.checked());
    const wxColour colour = core_.labelsBlack() ? *wxBLACK : wxColour(150, 150, 150);
    for (int i = 0; i < 4; ++i) {
        const wxString text = wxString::FromUTF8(core_.label(static_cast<Advanced_PanelCore::Label>(i)));
        if (labels_[i]->GetLabel() != text) labels_[i]->SetLabel(text);
        if (labels_[i]->GetForegroundColour() != colour) {
            labels_[i]->SetForegroundColour(colour);
            labels_[i]->Refresh();
        }
    }
    for (wxBitmapButton* b : buttons_)
        if (b->IsEnabled() != core_.buttonsEnabled()) b->Enable(core_.buttonsEnabled());
}

void Advanced_Panel::OnButton(wxCommandEvent& event)
{
    core_.button(event.GetId());
    ShowState();
}

void Advanced_Panel::OnCheck(wxCommandEvent& event)
{
    core_.checkBox(event.IsChecked());
    ShowState();
}

void Advanced_Panel::OnTimer(wxTimerEvent&)
{
    core_.timerTick();
    ShowState();
}
