// The console window of a console program: titled, found by its title, minimised and hidden.
#include <qr7platform/console.h>

#include <windows.h>

#include <string>

namespace qr7 {

// The window is looked for every millisecond; a process without a console window (started
// detached, or under a console host that has none) gives up after a second instead of
// looking for ever, and then only its own console, if any, is hidden.
void titleAndHideConsole(const std::string& title)
{
    const std::wstring wide(title.begin(), title.end());
    HWND window = nullptr;
    for (int attempt = 0; attempt < 1000 && window == nullptr; ++attempt) {
        SetConsoleTitleW(wide.c_str());
        window = FindWindowW(nullptr, wide.c_str());
        if (window == nullptr) Sleep(1);
    }
    if (window == nullptr) window = GetConsoleWindow();
    if (window == nullptr) return;
    ShowWindow(window, SW_MINIMIZE);
    ShowWindow(window, SW_HIDE);
}

} // namespace qr7
