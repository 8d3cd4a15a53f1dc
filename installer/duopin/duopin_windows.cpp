// duopin for Windows: registers the virtual HID touch device. It creates one root-enumerated
// device node with the hardware id "HID\duopin", of the setup class named in "nvvirtual.inf"
// (current directory), and hands it to the class installer for registration.
//
// No arguments (--help and --version only print); nothing printed on success (exit code 0). A
// failing step prints its line "\n<step>: Error Code: <last error>\n", the code as a signed
// decimal (setup errors such as 0xE0000235 read as negative numbers), then one line with the
// likely cause and the fix, and ends with a non-zero exit code: 2 for the path step, 1 for
// every other step, so no script takes a failed registration for success. Before
// ending after a failure with a non-zero error code it waits for a key, only when standard
// input is a console (a window that stays readable); redirected or in a script it never waits.
#include <windows.h>

#include <setupapi.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "DuopinArgs.h"

namespace {

constexpr char kInfName[] = "nvvirtual.inf";
constexpr char kHardwareId[] = "HID\\duopin";

bool stdinIsConsole()
{
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

const char* kUsage =
    "Usage: duopin [--help | --version]\n"
    "Registers the virtual touch device: one root-enumerated device node with the hardware id\n"
    "HID\\duopin, of the setup class named in nvvirtual.inf in the current folder. Run it as\n"
    "administrator in the folder of the driver package. Prints nothing on success; a failing\n"
    "step prints its error line and a line with the likely cause and the fix.\n"
    "\n"
    "  --help     this text\n"
    "  --version  the suite's version\n";

// The system error as the error line shows it: a signed decimal.
int Signed(DWORD code) { return static_cast<int>(static_cast<int32_t>(code)); }

// The likely cause of a failed setup step, and what to do.
const char* Hint(DWORD code)
{
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return "nvvirtual.inf is not in the current folder: run duopin in the folder of the driver package";
    case ERROR_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD:
        return "not run as administrator: start duopin from an elevated command prompt";
    default:
        return "the driver package may not fit this Windows: see %WINDIR%\\INF\\setupapi.dev.log";
    }
}

// The end of every failing step after the first: the wait for a key, then exit code 1.
int failed(const char* step, DWORD code)
{
    std::printf("\n%s: Error Code: %d\n%s\n", step, Signed(code), Hint(code));
    std::fflush(stdout);
    if (code != 0 && stdinIsConsole()) (void)std::getchar();
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (duopinAnswered(argc, argv, kUsage)) return 0;
    char fullPath[MAX_PATH];
    char* filePart = nullptr;
    const DWORD length = GetFullPathNameA(kInfName, MAX_PATH, fullPath, &filePart);
    if (length >= MAX_PATH || length == 0) {
        std::printf("\nGetFullPathName: Error Code: %d\nthe current folder's path is too long: run duopin "
                    "from a folder with a shorter path\n",
                    Signed(GetLastError()));
        return 2;
    }

    // A list of one hardware id: the id, then two terminating zero bytes.
    char hardwareIdList[MAX_PATH];
    std::memset(hardwareIdList, 0, sizeof hardwareIdList);
    if (std::strlen(kHardwareId) >= MAX_PATH - 4) {
        std::printf("\nFAILED:Error Code: %d\n%s\n", Signed(GetLastError()), Hint(GetLastError()));
        std::fflush(stdout);
        return 1;
    }
    std::memcpy(hardwareIdList, kHardwareId, std::strlen(kHardwareId));

    GUID classGuid{};
    char className[32];
    if (!SetupDiGetINFClassA(fullPath, &classGuid, className, sizeof className, nullptr))
        return failed("SetupDiGetINFClass", GetLastError());

    HDEVINFO set = SetupDiCreateDeviceInfoList(&classGuid, nullptr);
    if (set == INVALID_HANDLE_VALUE) return failed("SetupDiCreateDeviceInfoList", GetLastError());

    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    if (!SetupDiCreateDeviceInfoA(set, className, &classGuid, nullptr, nullptr, DICD_GENERATE_ID, &device))
        return failed("SetupDiCreateDeviceInfo", GetLastError());

    if (!SetupDiSetDeviceRegistryPropertyA(set, &device, SPDRP_HARDWAREID,
                                           reinterpret_cast<const BYTE*>(hardwareIdList),
                                           static_cast<DWORD>(std::strlen(hardwareIdList) + 2)))
        return failed("SetupDiSetDeviceRegistryProperty", GetLastError());

    if (SetupDiCallClassInstaller(DIF_REGISTERDEVICE, set, &device)) return 0;
    return failed("SetupDiCallClassInstaller", GetLastError());
}
