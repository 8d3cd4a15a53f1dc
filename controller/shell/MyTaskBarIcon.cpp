/*
 * Connects the tray icon to the main window by looking the frame up through MainFrame::Get at each
 * event, so the icon keeps no pointer that could outlive the frame.
 */
#include "shell/MyTaskBarIcon.h"

#include <wx/bitmap.h>
#include <wx/icon.h>
#include <wx/menu.h>

#include "shell/MainFrame.h"
#include "shell/qr7_icon.xpm"

MyTaskBarIcon::MyTaskBarIcon()
{
    Bind(wxEVT_TASKBAR_LEFT_DOWN, &MyTaskBarIcon::OnLeftDown, this);
    Bind(wxEVT_MENU, &MyTaskBarIcon::OnRestore, this, RestoreId);
    Bind(wxEVT_MENU, &MyTaskBarIcon::OnExit, this, ExitId);
}

wxIcon MyTaskBarIcon::ApplicationIcon() { return wxIcon(qr7_icon_xpm); }

// The toolkit deletes the returned menu after use, so it must be a new heap object each time.
wxMenu* MyTaskBarIcon::CreatePopupMenu()
{
    auto* menu = new wxMenu;
    menu->Append(RestoreId, "&Restore");
    menu->AppendSeparator();
    menu->Append(ExitId, "E&xit");
    return menu;
}

void MyTaskBarIcon::OnLeftDown(wxTaskBarIconEvent&)
{
    // Does nothing when no main window is registered.
    if (MainFrame* frame = MainFrame::Get()) frame->ShowMainWindow();
}

void MyTaskBarIcon::OnRestore(wxCommandEvent&)
{
    if (MainFrame* frame = MainFrame::Get()) frame->ShowMainWindow();
}

// The settings are not saved on this road.
void MyTaskBarIcon::OnExit(wxCommandEvent&)
{
    if (MainFrame* frame = MainFrame::Get()) frame->EndProgram();
}
