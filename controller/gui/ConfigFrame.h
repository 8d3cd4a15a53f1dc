// The configuration dialog: created hidden and never shown. Its controls show the values of
// ConfigFrameCore, which is the one store the rest of the program reads; moving a control
// writes the value back into that store.
#pragma once
#include <wx/dialog.h>

class ConfigFrameCore;
class SliderValue;
class wxRadioBox;
class wxSlider;
class wxStaticText;

class ConfigFrame : public wxDialog {
public:
    static constexpr int kSliders = 10;

    ConfigFrame(wxWindow* parent, ConfigFrameCore& values);
    ~ConfigFrame() override = default;

    // The controls take the store's current values and the rate read-out its text.
    void ShowValues();

    wxSlider* Slider(int i) const { return sliders_[i]; }  // in the dialog's row order
    wxStaticText* RateText() const { return rate_; }
    wxRadioBox* PointerBox() const { return pointer_; }
    wxRadioBox* ShowBox() const { return show_; }

private:
    ConfigFrameCore& values_;
    SliderValue* models_[kSliders] = {};
    wxSlider* sliders_[kSliders] = {};
    wxStaticText* rate_ = nullptr;
    wxRadioBox* pointer_ = nullptr;
    wxRadioBox* show_ = nullptr;
};
