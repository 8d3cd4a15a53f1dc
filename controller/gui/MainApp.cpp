#include "gui/MainApp.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <wx/init.h>
#include <wx/msgdlg.h>

#include <qr7platform/display.h>
#include <qr7platform/process.h>
#include <qr7platform/single_instance.h>

#include "gui/MainFrame.h"
#include "gui/MyTaskBarIcon.h"

MainApp::MainApp(const ControllerOptions& options) : options_(options) {}

MainApp::~MainApp() = default;

bool MainApp::OnInit()
{
    // The toolkit's own command line parsing is left out on purpose: the options are ours.
    std::string refusal;
    instance_ = qr7::SingleInstanceLock::acquire("kzp3_dual_app", &refusal);
    anotherInstance_ = instance_ == nullptr && refusal.empty();
    qr7::raisePriorityAndPinToFirstCpu();
    if (anotherInstance_) return false;
    if (!instance_) {
        // Started from a desktop, standard error may go nowhere: the box says it too.
        const std::string text = SingleInstanceRefusal(refusal);
        std::fprintf(stderr, "%s\n", text.c_str());
        wxMessageBox(wxString::FromUTF8(text), "Message", wxOK | wxCENTRE | wxICON_ERROR);
        return false;
    }

    MainFrame* frame = MainFrame::Create(options_);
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

int MainApp::OnExit()
{
    instance_.reset();
    return wxApp::OnExit();
}

bool WindowDisplayNamed()
{
    return qr7::windowDisplayAvailable();
}

int RunWindowProgram(int argc, char** argv, const ControllerOptions& options)
{
    // The toolkit sees only the program name: every option is the controller's.
    (void)argc;
    int wxArgc = 1;
    char* wxArgv[] = {argv[0], nullptr};
    auto* app = new MainApp(options);
    wxApp::SetInstance(app);
    if (!wxEntryStart(wxArgc, wxArgv)) {
        // No display after all (the toolkit has deleted the application object).
        return -1;
    }
    int status = 0;
    if (wxTheApp->CallOnInit()) {
        status = wxTheApp->OnRun();
    } else {
        status = app->anotherInstance() ? 0 : kRefusedStatus;
    }
    wxEntryCleanup();
    return status;
}
