// The "Advanced" page: the edge stretch switch and its four margins. The widgets show
// Advanced_PanelCore, which holds the rules and writes the six keys itself.
#pragma once
#include <memory>
#include <string>

#include <wx/panel.h>
#include <wx/timer.h>

#include "calibration/Advanced_PanelCore.h"

class Edge_Stretch;
class wxBitmapButton;
class wxCheckBox;
class wxStaticBox;
class wxStaticText;

class Advanced_Panel : public wxPanel {
public:
    Advanced_Panel(wxWindow* parent, Edge_Stretch& stretch, const std::string& settingsPath);
    ~Advanced_Panel() override;

    Advanced_PanelCore& core() { return core_; }
    wxCheckBox* checkBox() const { return check_; }
    wxStaticText* label(int which) const { return labels_[which]; }  // Advanced_PanelCore::Label
    wxBitmapButton* button(int id) const { return buttons_[id]; }     // ids 0 … 7
    wxTimer& timer() { return timer_; }
    // The widgets take the page's state.
    void ShowState();

private:
    void OnButton(wxCommandEvent& event);
    void OnCheck(wxCommandEvent& event);
    void OnTimer(wxTimerEvent& event);

    Advanced_PanelCore core_;
    wxStaticBox* group_ = nullptr;
    wxCheckBox* check_ = nullptr;
    wxStaticText* labels_[4] = {};
    wxBitmapButton* buttons_[8] = {};
    wxTimer timer_;
};
