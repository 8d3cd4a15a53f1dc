#include "gui/MainApp.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <wx/init.h>
#include <wx/msgdlg.h>

#include <qr7platform/display.h>

#include "gui/MainFrame.h"
#include "gui/MyTaskBarIcon.h"

MainApp::MainApp(const ControllerOptions& options, ControllerInstance& instance)
    : options_(options), instance_(instance)
{
}

MainApp::~MainApp() = default;

bool MainApp::OnInit()
{
    // The toolkit's own command line parsing is left out on purpose: the options are ours.
    MainFrame* frame = MainFrame::Create(options_, &instance_);
    if (frame == nullptr) return false;
    frame->Show(true);
    SetTopWindow(frame);
    frame->InstallTrayIcon();

#ifdef __UNIX__
    // SIGINT and SIGTERM end the program as the tray's "E&xit" does (the toolkit delivers
    // signals on Unix only; on Windows the tray's menu and the session's end do it).
    auto end = [](int) {
        if (MainFrame* f = MainFrame::Get()) f->EndProgram();
    };
    SetSignalHandler(SIGINT, end);
    SetSignalHandler(SIGTERM, end);
#endif
    return true;
}

bool WindowDisplayNamed()
{
    return qr7::windowDisplayAvailable();
}

int RunWindowProgram(int argc, char** argv, const ControllerOptions& options, ControllerInstance& instance)
{
    // The toolkit sees only the program name: every option is the controller's.
    (void)argc;
    int wxArgc = 1;
    char* wxArgv[] = {argv[0], nullptr};
    auto* app = new MainApp(options, instance);
    wxApp::SetInstance(app);
    if (!wxEntryStart(wxArgc, wxArgv)) {
        // No display after all (the toolkit has deleted the application object).
        return -1;
    }
    int status = 0;
    if (wxTheApp->CallOnInit()) {
        status = wxTheApp->OnRun();
    } else {
        status = 1;
    }
    wxEntryCleanup();
    return status;
}

void ShowStartRefusal(int argc, char** argv, const std::string& text)
{
    (void)argc;
    int wxArgc = 1;
    char* wxArgv[] = {argv[0], nullptr};
    wxApp::SetInstance(new wxApp);
    if (!wxEntryStart(wxArgc, wxArgv)) return;
    wxMessageBox(wxString::FromUTF8(text), "Message", wxOK | wxCENTRE | wxICON_ERROR);
    wxEntryCleanup();
}
