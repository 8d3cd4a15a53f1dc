// The edge-stretch settings page without its widgets: the eight margin buttons, the
// "Enable Edge Gain" check box, the four margin labels and the direct save of the six
// edge-stretch keys into the settings file.
#pragma once
#include <string>

class Edge_Stretch;

class Advanced_PanelCore {
public:
    enum Id : int {
        LeftAdd = 0, LeftSub = 1, TopAdd = 2, TopSub = 3,
        RightAdd = 4, RightSub = 5, BottomAdd = 6, BottomSub = 7,
        LeftLabel = 8, TopLabel = 9, RightLabel = 10, BottomLabel = 11,
        EnableCheck = 12, TimerId = 5999,
    };
    enum Label : int { LeftEdge = 0, TopEdge = 1, RightEdge = 2, BottomEdge = 3 };
    static constexpr int kTimerIntervalMs = 1000;

    // The page starts with grey labels showing the current margins, disabled buttons and the
    // box cleared. `settingsPath` is the file the page writes on its own.
    explicit Advanced_PanelCore(Edge_Stretch& stretch, std::string settingsPath = "QR7-64W.INI");
    virtual ~Advanced_PanelCore() = default;

    // Buttons 0 … 7; nothing happens while the stretch is off. Otherwise the margin changes,
    // the six keys are written and the page refreshed.
    void button(int id);
    // "Enable Edge Gain" set or cleared by the user.
    void checkBox(bool set);
    // Timer 5999: follows changes made by a settings load.
    void timerTick() { refresh(); }

    bool checked() const { return checked_; }
    bool labelsBlack() const { return labelsBlack_; }  // grey RGB (150, 150, 150) otherwise
    bool buttonsEnabled() const { return buttonsEnabled_; }
    const std::string& label(Label which) const { return labels_[which]; }

    const std::string& settingsPath() const { return settingsPath_; }

private:
    void saveAndRefresh();
    void refresh();
    void writeLabels();

    Edge_Stretch& stretch_;
    std::string settingsPath_;
    bool checked_ = false;
    bool labelsBlack_ = false;
    bool buttonsEnabled_ = false;
    std::string labels_[4];
};
