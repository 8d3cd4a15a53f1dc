// The main of every window test program: one toolkit start per process (CTest runs each test
// case in its own process), with the guards of GuiTestSupport.h.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/apptrait.h>
#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/utils.h>

#include "GuiTestSupport.h"

#ifdef __WXMSW__
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#else
// Last: Xlib's macros (None, Bool, Status …) would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#endif

namespace qr7gui_test {

namespace {

std::string g_root;
std::string g_work;

// Answers every modal dialog at once (OK, or Cancel where there is no OK) and keeps its text.
class AnswerEveryBox final : public wxModalDialogHook {
protected:
    int Enter(wxDialog* dialog) override
    {
        std::string text;
        if (auto* box = dynamic_cast<wxMessageDialog*>(dialog)) {
            text = box->GetMessage().ToStdString();
        } else {
            text = dialog->GetTitle().ToStdString();
        }
        AnsweredBoxes().push_back(text);
        std::fprintf(stderr, "[gui test] dialog answered: %s\n", text.c_str());
        return wxID_OK;
    }
    void Exit(wxDialog*) override {}
};

void FailOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg)
{
    ADD_FAILURE_AT(file.ToStdString().c_str(), line)
        << "wx assertion in " << func.ToStdString() << ": " << cond.ToStdString() << " " << msg.ToStdString();
}

class TestApp final : public wxApp {
public:
    bool OnInit() override { return true; }
};

} // namespace

std::vector<std::string>& AnsweredBoxes()
{
    static std::vector<std::string> boxes;
    return boxes;
}

bool RunUntil(const std::function<bool()>& done, int timeoutMs)
{
    wxEventLoopBase* active = wxEventLoopBase::GetActive();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return done();
        if (active != nullptr) {
            while (active->Pending()) active->Dispatch();
        }
        wxTheApp->ProcessPendingEvents();
        wxTheApp->ProcessIdle();
        wxMilliSleep(2);
    }
}

void RunFor(int ms)
{
    RunUntil([] { return false; }, ms);
}

#ifdef __WXMSW__
// The desktop as Windows draws it (under wine: the virtual display's contents).
wxImage GrabScreen()
{
    wxScreenDC screen;
    const wxSize size = screen.GetSize();
    wxBitmap bitmap(size.x, size.y, 24);
    {
        wxMemoryDC memory(bitmap);
        memory.Blit(0, 0, size.x, size.y, &screen, 0, 0);
    }
    return bitmap.ConvertToImage();
}
#else
wxImage GrabScreen()
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return wxImage();
    XSync(display, False);
    const Window root = DefaultRootWindow(display);
    XWindowAttributes attributes;
    XGetWindowAttributes(display, root, &attributes);
    XImage* x = XGetImage(display, root, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    wxImage image(attributes.width, attributes.height);
    if (x != nullptr) {
        for (int y = 0; y < attributes.height; ++y)
            for (int i = 0; i < attributes.width; ++i) {
                const unsigned long p = XGetPixel(x, i, y);
                image.SetRGB(i, y, (p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
            }
        XDestroyImage(x);
    }
    XCloseDisplay(display);
    return image;
}
#endif

const std::string& WorkDir() { return g_work; }
const std::string& RootDir() { return g_root; }

std::string ScreenshotPath(const std::string& name) { return std::string(QR7_SCREENSHOT_DIR) + "/" + name; }

} // namespace qr7gui_test

int main(int argc, char** argv)
{
    using namespace qr7gui_test;
    testing::InitGoogleTest(&argc, argv);
    // Listing the tests needs no display.
    if (testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();

    // A private HOME, working folder and runtime folder; "../Images" resolves beside the work
    // folder.
    std::string pattern = (std::filesystem::temp_directory_path() / "qr7gui-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return 3;
    g_root = pattern;
    g_work = g_root + "/work";
    std::filesystem::create_directories(g_work);
    std::filesystem::create_directories(g_root + "/run");
    std::error_code linkError;
    std::filesystem::create_directory_symlink(QR7_IMAGES_DIR, g_root + "/Images", linkError);
    if (linkError)  // no symbolic links (Windows without the privilege): a copy
        std::filesystem::copy(QR7_IMAGES_DIR, g_root + "/Images", std::filesystem::copy_options::recursive);
    setenv("HOME", g_root.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (g_root + "/run").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (g_root + "/config").c_str(), 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    setenv("GTK_A11Y", "none", 1);
    std::error_code cdError;
    std::filesystem::current_path(g_work, cdError);
    if (cdError) return 3;

    int status = 1;
    wxApp::SetInstance(new TestApp());
    int wxArgc = 1;
    if (!wxEntryStart(wxArgc, argv)) {
        std::fprintf(stderr, "no display: the window tests run under Xvfb\n");
    } else {
        delete wxLog::SetActiveTarget(new wxLogStderr);
        wxSetAssertHandler(FailOnAssert);
        AnswerEveryBox hook;
        hook.Register();
        wxTheApp->CallOnInit();
        {
            // Timers need an active loop to be dispatched from.
            wxEventLoopBase* loop = wxTheApp->GetTraits()->CreateEventLoop();
            {
                wxEventLoopActivator activate(loop);
                status = RUN_ALL_TESTS();
                // Windows destroyed by the tests go away now.
                wxTheApp->ProcessIdle();
            }
            delete loop;
        }
        hook.Unregister();
        wxTheApp->OnExit();
        wxEntryCleanup();
    }
    std::error_code ec;
    std::filesystem::remove_all(g_root, ec);
    return status;
}
