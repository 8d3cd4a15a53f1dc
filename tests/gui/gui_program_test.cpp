// QR7-64W as a program on the test's display: the window front end starts when a display is
// named, with the window class the desktop entries name; a second controller ends at once
// without a window, bringing the first one's window back when it was minimised, and SIGTERM
// ends the first.
#include <chrono>
#include <csignal>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "GuiTestSupport.h"
#include "TestDesktop.h"

#include <X11/Xlib.h>

extern char** environ;

namespace {

// A started program, killed when the test leaves it behind.
class Program {
public:
    explicit Program(const std::vector<std::string>& args)
    {
        std::vector<char*> argv;
        std::string path = QR7_CONTROLLER_PROGRAM;
        argv.push_back(path.data());
        std::vector<std::string> copy = args;
        for (std::string& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, path.c_str(), nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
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
};

// The mapped top-level windows titled `title` on the display.
Found FindWindows(const char* title)
{
    Found found;
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) return found;
    Window root = DefaultRootWindow(d), parent = 0, *children = nullptr;
    unsigned int n = 0;
    if (XQueryTree(d, root, &root, &parent, &children, &n)) {
        for (unsigned int i = 0; i < n; ++i) {
            char* name = nullptr;
            XWindowAttributes a;
            if (XFetchName(d, children[i], &name) && name != nullptr) {
                if (std::string(name) == title && XGetWindowAttributes(d, children[i], &a) &&
                    a.map_state == IsViewable) {
                    ++found.count;
                    found.x = a.x;
                    found.y = a.y;
                    found.width = a.width;
                    found.height = a.height;
                }
                XFree(name);
            }
        }
        if (children != nullptr) XFree(children);
    }
    XCloseDisplay(d);
    return found;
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
