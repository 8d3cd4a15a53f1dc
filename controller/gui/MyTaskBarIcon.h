// The controller's icon in the notification area: tooltip "QR7 Controller"; a left button
// press shows the main window; the right-button menu ("&Restore", "E&xit") is built anew each
// time it opens.
#pragma once
#include <wx/taskbar.h>

class MyTaskBarIcon : public wxTaskBarIcon {
public:
    enum Id : int { RestoreId = 10001, ExitId = 10002 };
    static constexpr const char* kTooltip = "QR7 Controller";

    // What the icon's commands act on: the main window, which owns the icon.
    class Owner {
    public:
        virtual ~Owner() = default;
        virtual void ShowMainWindow() = 0;
        // Ends the program without saving the settings.
        virtual void EndProgram() = 0;
    };

    explicit MyTaskBarIcon(Owner& owner);
    ~MyTaskBarIcon() override = default;

    // The 48 × 48 orange-and-transparent application icon.
    static wxIcon ApplicationIcon();

    // Public so that tests can look at the menu the right button opens.
    wxMenu* CreatePopupMenu() override;

private:
    void OnLeftDown(wxTaskBarIconEvent& event);
    void OnRestore(wxCommandEvent& event);
    void OnExit(wxCommandEvent& event);

    Owner& owner_;
};
