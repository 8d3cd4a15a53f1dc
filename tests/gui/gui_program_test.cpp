// QR7-64W as a program on the test's display: the window front end starts when a display is
// named, with the window class the desktop entries name; a second controller ends at once
// without a window, bringing the first one's window back when it was minimised, and SIGTERM
// ends the first; an object folder that another user took is told in a box, and the program
// ends with status 1.
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "GuiTestSupport.h"
#include "PrivateRunUser.h"
#include "TempDir.h"
#include "TestDesktop.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

extern char** environ;

namespace {

// A started program, killed when the test leaves it behind.
class Program {
public:
    // Standard error goes to `errFile` when one is given.
    explicit Program(const std::vector<std::string>& args, const std::string& errFile = {})
    {
        std::vector<char*> argv;
        std::string path = QR7_CONTROLLER_PROGRAM;
        argv.push_back(path.data());
        std::vector<std::string> copy = args;
        for (std::string& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (!errFile.empty()) posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Program()
    {
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    // The exit status, or -1 when it did not end within timeoutMs.
    int Wait(int timeoutMs)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                reaped_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }
    void Signal(int sig) { kill(pid_, sig); }

private:
    pid_t pid_ = -1;
    bool reaped_ = false;
};

struct Found {
    int count = 0;
    int x = 0, y = 0, width = 0, height = 0;
    Window window = 0;
};

// The mapped top-level windows on the display that `wanted` picks.
Found FindWindowsWhere(const std::function<bool(Display*, Window)>& wanted)
{
    Found found;
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) return found;
    Window root = DefaultRootWindow(d), parent = 0, *children = nullptr;
    unsigned int n = 0;
    if (XQueryTree(d, root, &root, &parent, &children, &n)) {
        for (unsigned int i = 0; i < n; ++i) {
            XWindowAttributes a;
            if (wanted(d, children[i]) && XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable) {
                ++found.count;
                found.x = a.x;
                found.y = a.y;
                found.width = a.width;
                found.height = a.height;
                found.window = children[i];
            }
        }
        if (children != nullptr) XFree(children);
    }
    XCloseDisplay(d);
    return found;
}

// The mapped top-level windows titled `title`.
Found FindWindows(const char* title)
{
    return FindWindowsWhere([title](Display* d, Window w) {
        char* name = nullptr;
        if (!XFetchName(d, w, &name) || name == nullptr) return false;
        const bool same = std::string(name) == title;
        XFree(name);
        return same;
    });
}

// The mapped dialog windows (a message box has no title of its own on GTK).
Found FindDialogs()
{
    return FindWindowsWhere([](Display* d, Window w) {
        const Atom type = XInternAtom(d, "_NET_WM_WINDOW_TYPE", False);
        const Atom dialog = XInternAtom(d, "_NET_WM_WINDOW_TYPE_DIALOG", False);
        Atom actual = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        bool is = false;
        if (XGetWindowProperty(d, w, type, 0, 16, False, XA_ATOM, &actual, &format, &count, &after, &data) == Success && data) {
            for (unsigned long i = 0; i < count; ++i) is = is || reinterpret_cast<Atom*>(data)[i] == dialog;
            XFree(data);
        }
        return is;
    });
}

bool WaitFor(const std::function<bool()>& done, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

const char* kTitle = "QR7-64W v1.6 Build 18";

// Closes a top-level window as a window manager does (WM_DELETE_WINDOW).
void AskToClose(Window w)
{
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) return;
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, w, False, NoEventMask, &e);
    XFlush(d);
    XCloseDisplay(d);
}

TEST(ControllerProgramTest, ASecondControllerEndsWithoutAWindow)
{
    Program first({"--board", "sim", "--no-auto-calibrate"});
    ASSERT_TRUE(WaitFor([] { return FindWindows(kTitle).count == 1; }, 20000));
    const Found w = FindWindows(kTitle);
    EXPECT_EQ(w.x, 10);
    EXPECT_EQ(w.y, 10);
    EXPECT_EQ(w.width, 1870);
    EXPECT_EQ(w.height, 980);
    EXPECT_EQ(qr7gui_test::WindowClassName(kTitle), "QR7-64W");

    Program second({"--board", "sim", "--no-auto-calibrate"});
    EXPECT_EQ(second.Wait(20000), 0);
    EXPECT_EQ(FindWindows(kTitle).count, 1);

    // SIGTERM ends the first as the tray's "E&xit" does.
    first.Signal(SIGTERM);
    EXPECT_EQ(first.Wait(20000), 0);
    EXPECT_EQ(FindWindows(kTitle).count, 0);
}

// Another user made the folder in /dev/shm first and this user has no runtime folder (a mount
// namespace of the case's own): the box says so in place of the window; closed, the program
// ends with status 1 and the same lines on standard error.
TEST(ControllerProgramTest, AnObjectFolderTakenByAnotherUserIsToldInABoxAndEndsWithStatus1)
{
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user and to set up /run/user";
    const std::string fallback = "/dev/shm/qr7-0-" + std::string(std::getenv("QR7_NAMESPACE"));
    pid_t squatter = fork();
    if (squatter == 0) _exit(qr7test::becomeUser(65534) && mkdir(fallback.c_str(), 0777) == 0 ? 0 : 1);
    int status = -1;
    ASSERT_EQ(waitpid(squatter, &status, 0), squatter);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    qr7test::TempDir dir;
    const std::string err = dir.file("err");
    const std::string said = qr7test::inPrivateRunUser([&]() -> std::string {
        Program p({"--board", "sim", "--no-auto-calibrate"}, err);
        if (!WaitFor([] { return FindDialogs().count == 1; }, 20000)) return "no box";
        std::string wrong;
        if (FindWindows(kTitle).count != 0) wrong += "the main window opened\n";
        if (p.Wait(200) != -1) wrong += "the program ended before the box was answered\n";
        AskToClose(FindDialogs().window);
        if (const int s = p.Wait(20000); s != 1) wrong += "status " + std::to_string(s) + ", not 1\n";
        return wrong;
    }, 60000);
    std::error_code ec;
    std::filesystem::remove_all(fallback, ec);
    if (said.rfind("SKIP: ", 0) == 0) GTEST_SKIP() << said;
    EXPECT_EQ(said, "");
    const std::string text = qr7test::readFile(err);
    EXPECT_NE(text.find("the object folder '" + fallback + "' is taken by another user (uid 65534)"), std::string::npos) << text;
    EXPECT_NE(text.find("QR7-64W: ends with status 1"), std::string::npos) << text;
}

// On a desktop without a tray (here: twm and no tray) the first controller's window, closed or
// minimised, is only minimised; starting the controller again brings it back and ends at once.
TEST(ControllerProgramTest, ASecondStartBringsTheMinimisedWindowBack)
{
    qr7gui_test::WindowManager wm;
    ASSERT_TRUE(wm.ok());
    Program first({"--board", "sim", "--no-auto-calibrate"});
    ASSERT_TRUE(WaitFor([] { return qr7gui_test::WindowManagerState(kTitle) == 1; }, 20000));
    ASSERT_TRUE(qr7gui_test::MinimiseThroughWindowManager(kTitle));
    ASSERT_TRUE(WaitFor([] { return qr7gui_test::WindowManagerState(kTitle) == 3; }, 20000));
    // Still minimised a moment later: without a tray the window is not hidden.
    EXPECT_TRUE(WaitFor([] { return qr7gui_test::WindowManagerState(kTitle) == 3; }, 200));

    Program second({"--board", "sim", "--no-auto-calibrate"});
    EXPECT_EQ(second.Wait(20000), 0);
    EXPECT_TRUE(WaitFor([] {
        return qr7gui_test::WindowManagerState(kTitle) == 1 && qr7gui_test::WindowViewable(kTitle);
    }, 20000));

    first.Signal(SIGTERM);
    EXPECT_EQ(first.Wait(20000), 0);
}

} // namespace
