// Starting helper programs from our own folder, and the process's scheduling. Paths and
// arguments are UTF-8 (file.h) and go to the system's wide calls, so a folder or an argument
// with letters outside the ANSI code page reaches the program as it was.
#include "utf8.h"
#include "win_object.h"

#include <qr7platform/log.h>
#include <qr7platform/process.h>

#include <vector>

namespace qr7 {
namespace {

// Finds the folder of the running program and starts helpers from that folder alone, by bare file
// name; a separate call sets the process's priority and processor. Each launch check that fails
// ends in one helper that logs the reason and returns false, so the caller can return its result
// directly.
bool launchFailed(const std::string& what, const std::string& why)
{
    logError("can't launch '" + what + "': " + why);
    return false;
}

// One argument as the C runtime's command-line parser reads it back: quoted when it is empty or
// holds a blank or a quote; backslashes doubled only where they come before a quote.
std::string quoteArgument(const std::string& arg)
{
    if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) return arg;
    std::string out = "\"";
    std::size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') backslashes = backslashes * 2 + 1;
        out.append(backslashes, '\\');
        backslashes = 0;
        out.push_back(c);
    }
    out.append(backslashes * 2, '\\');
    out.push_back('"');
    return out;
}

} // namespace

std::string ownExecutableDir()
{
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return {};
        if (n < buffer.size()) {
            const std::string path = win::narrow(std::wstring(buffer.data(), n));
            const std::size_t slash = path.find_last_of("\\/");
            if (slash == std::string::npos) return {};
            return path.substr(0, slash);
        }
        buffer.resize(buffer.size() * 2);
    }
}

bool launchDetached(const std::string& bareName, const std::vector<std::string>& args)
{
    if (bareName.empty() || bareName.find_first_of("\\/:") != std::string::npos || bareName == "." || bareName == "..")
        return launchFailed(bareName, "not a bare program name");
    const std::string dir = ownExecutableDir();
    if (dir.empty()) return launchFailed(bareName, "the program's own folder is unknown");
    const std::string path = dir + "\\" + bareName;

    const std::wstring widePath = win::widen(path);
    const DWORD attributes = GetFileAttributesW(widePath.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return launchFailed(path, win::errorText(GetLastError()));
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return launchFailed(path, "not a program file");

    // The full path as the application name: no search along PATH, no shell. The command line
    // carries the quoted program name as its first argument, then the arguments, each quoted
    // so that the program's runtime reads it back unchanged.
    std::string commandLine = "\"" + path + "\"";
    for (const std::string& arg : args) commandLine += " " + quoteArgument(arg);
    std::wstring line = win::widen(commandLine);  // CreateProcessW may write into it
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(widePath.c_str(), line.data(), nullptr, nullptr, FALSE,
                        CREATE_NEW_PROCESS_GROUP | CREATE_DEFAULT_ERROR_MODE, nullptr, nullptr, &startup, &process))
        return launchFailed(path, win::errorText(GetLastError()));
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

void allowOthersToTakeForeground()
{
    AllowSetForegroundWindow(ASFW_ANY);
}

void raisePriorityAndPinToFirstCpu()
{
    HANDLE self = GetCurrentProcess();
    SetPriorityClass(self, HIGH_PRIORITY_CLASS);
    // The mask has one bit per processor, so 1 allows only processor 0. Neither result is checked:
    // on failure the process keeps its former setting.
    SetProcessAffinityMask(self, 1);
}

void loadLibrariesFromSystemFolderOnly()
{
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

} // namespace qr7
