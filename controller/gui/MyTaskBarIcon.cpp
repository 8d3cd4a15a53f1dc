#include "gui/MyTaskBarIcon.h"

#include <wx/bitmap.h>
#include <wx/icon.h>
#include <wx/menu.h>

#include "gui/qr7_icon.xpm"

MyTaskBarIcon::MyTaskBarIcon(Owner& owner) : owner_(owner)
{
    Bind(wxEVT_TASKBAR_LEFT_DOWN, &MyTaskBarIcon::OnLeftDown, this);
    Bind(wxEVT_MENU, &MyTaskBarIcon::OnRestore, this, RestoreId);
    Bind(wxEVT_MENU, &MyTaskBarIcon::OnExit, this, ExitId);
}

wxIcon MyTaskBarIcon::ApplicationIcon() { return wxIcon(qr7_icon_xpm); }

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
    owner_.ShowMainWindow();
}

void MyTaskBarIcon::OnRestore(wxCommandEvent&)
{
    owner_.ShowMainWindow();
}

// The settings are not saved on this road.
void MyTaskBarIcon::OnExit(wxCommandEvent&)
{
    owner_.EndProgram();
}
