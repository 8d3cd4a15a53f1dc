#include "gui/ConfigFrame.h"

#include <wx/gbsizer.h>
#include <wx/radiobox.h>
#include <wx/slider.h>
#include <wx/stattext.h>

#include "settingsfile/ConfigFrameCore.h"

ConfigFrame::ConfigFrame(wxWindow* parent, ConfigFrameCore& values)
    : wxDialog(parent, wxID_ANY, "Config", wxDefaultPosition, wxSize(400, 500),
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER, "dialog"),
      values_(values)
{
    struct Row {
        int row;
        const char* label;
        SliderValue* model;
    };
    const Row rows[kSliders] = {
        {0, "Edge PreScale ", &values.EdgePreScaleSlider()},
        {1, "Edge Gain ", &values.EdgeGainSlider()},
        {2, "Edge GainX ", &values.EdgeGainXSlider()},
        {3, "Edge Threshold ", &values.EdgeThresholdSlider()},
        {5, "Centre PreScale ", &values.CentrePreScaleSlider()},
        {6, "Centre Gain ", &values.CentreGainSlider()},
        {7, "Centre GainX ", &values.CentreGainXSlider()},
        {9, "Damp Centre ", &values.DampCentreSlider()},
        {10, "Damp Radius ", &values.DampRadiusSlider()},
        {11, "Damp Angle ", &values.DampAngleSlider()},
    };
    const long textStyle = wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE;
    auto* sizer = new wxGridBagSizer(0, 0);
    for (int i = 0; i < kSliders; ++i) {
        SliderValue* model = rows[i].model;
        models_[i] = model;
        auto* text = new wxStaticText(this, wxID_ANY, rows[i].label, wxDefaultPosition, wxDefaultSize, textStyle);
        sliders_[i] = new wxSlider(this, wxID_ANY, model->Get(), model->Min(), model->Max(), wxDefaultPosition,
                                   wxDefaultSize, wxSL_HORIZONTAL, wxDefaultValidator, "slider");
        sizer->Add(text, wxGBPosition(rows[i].row, 0), wxGBSpan(1, 1), wxALIGN_CENTRE_VERTICAL | wxALIGN_CENTRE_HORIZONTAL);
        sizer->Add(sliders_[i], wxGBPosition(rows[i].row, 1), wxGBSpan(1, 1), wxEXPAND);
        sliders_[i]->Bind(wxEVT_SLIDER, [this, i](wxCommandEvent& e) { models_[i]->Set(e.GetInt()); });
    }
    sizer->Add(new wxStaticText(this, wxID_ANY, "Rate ", wxDefaultPosition, wxDefaultSize, textStyle),
               wxGBPosition(13, 0), wxGBSpan(1, 1), wxALIGN_CENTRE_VERTICAL | wxALIGN_CENTRE_HORIZONTAL);
    rate_ = new wxStaticText(this, wxID_ANY, values.RateText(), wxDefaultPosition, wxDefaultSize, textStyle);
    sizer->Add(rate_, wxGBPosition(13, 1), wxGBSpan(1, 1), wxALIGN_CENTRE_VERTICAL | wxALIGN_CENTRE_HORIZONTAL);

    const wxString pointerChoices[] = {"Pre  Calib", "Post Calib"};
    pointer_ = new wxRadioBox(this, wxID_ANY, "Pointer", wxDefaultPosition, wxDefaultSize, 2, pointerChoices, 1,
                              wxRA_SPECIFY_COLS, wxDefaultValidator, "radioBox");
    const wxString showChoices[] = {"Scan Row", "Scan Col", "Phase 2"};
    show_ = new wxRadioBox(this, wxID_ANY, "Show", wxDefaultPosition, wxDefaultSize, 3, showChoices, 1,
                           wxRA_SPECIFY_COLS, wxDefaultValidator, "radioBox");
    pointer_->Bind(wxEVT_RADIOBOX, [this](wxCommandEvent& e) { values_.PointerChoice().Set(e.GetInt()); });
    show_->Bind(wxEVT_RADIOBOX, [this](wxCommandEvent& e) { values_.ShowChoice().Set(e.GetInt()); });
    sizer->Add(pointer_, wxGBPosition(14, 0), wxGBSpan(1, 2), wxEXPAND);
    sizer->Add(show_, wxGBPosition(15, 0), wxGBSpan(1, 2), wxEXPAND);
    // Empty rows 4, 8 and 12 keep their place.
    for (int row : {4, 8, 12}) sizer->Add(0, 0, wxGBPosition(row, 0));
    sizer->AddGrowableCol(1);
    SetSizer(sizer);
    sizer->Fit(this);
    ShowValues();
    Hide();
}

void ConfigFrame::ShowValues()
{
    for (int i = 0; i < kSliders; ++i)
        if (sliders_[i]->GetValue() != models_[i]->Get()) sliders_[i]->SetValue(models_[i]->Get());
    if (rate_->GetLabel() != wxString(values_.RateText())) rate_->SetLabel(values_.RateText());
    if (pointer_->GetSelection() != values_.PointerSelection()) pointer_->SetSelection(values_.PointerSelection());
    if (show_->GetSelection() != values_.ShowSelection()) show_->SetSelection(values_.ShowSelection());
}
