// The main of every window test program: one toolkit start per process (CTest runs each test
// case in its own process), with the guards of GuiTestSupport.h.
#include <algorithm>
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
std::vector<std::string> g_expected;  // the boxes the running test expects
std::vector<std::string> g_answered;  // the boxes answered in the running test
int g_boxesOutsideTests = 0;          // boxes shown while no test ran: the program fails

// Answers every modal dialog at once with OK and keeps its text; a box the running test did
// not say it expects fails that test (or, between tests, the program).
class AnswerEveryBox final : public wxModalDialogHook {
protected:
    int Enter(wxDialog* dialog) override
    {
        std::string text;
        if (auto* box = dynamic_cast<wxMessageDialog*>(dialog)) {
            text = box->GetMessage().utf8_string();
        } else {
            text = dialog->GetTitle().utf8_string();
        }
        g_answered.push_back(text);
        std::fprintf(stderr, "[gui test] dialog answered: %s\n", text.c_str());
        const bool expected = std::find(g_expected.begin(), g_expected.end(), text) != g_expected.end();
        if (testing::UnitTest::GetInstance()->current_test_info() == nullptr) {
            ++g_boxesOutsideTests;
            std::fprintf(stderr, "[gui test] FAILED: a box while no test ran: %s\n", text.c_str());
        } else if (!expected) {
            ADD_FAILURE() << "a message box the test did not expect: \"" << text << "\"";
        }
        return wxID_OK;
    }
    void Exit(wxDialog*) override {}
};

// Every test starts expecting no box and having answered none.
class ForgetBoxes final : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override
    {
        g_expected.clear();
        g_answered.clear();
    }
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

void ExpectBox(const std::string& text) { g_expected.push_back(text); }

const std::vector<std::string>& AnsweredBoxes() { return g_answered; }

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
    testing::UnitTest::GetInstance()->listeners().Append(new ForgetBoxes);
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
        if (g_boxesOutsideTests != 0) status = 1;
    }
    std::error_code ec;
    std::filesystem::remove_all(g_root, ec);
    return status;
}
