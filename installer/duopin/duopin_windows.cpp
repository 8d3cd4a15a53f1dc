// duopin for Windows: registers the virtual HID touch device. It creates one root-enumerated
// device node with the hardware id "HID\duopin", of the setup class named in "nvvirtual.inf"
// (current directory), and hands it to the class installer for registration.
//
// No arguments; nothing printed on success (exit code 0). A failing step prints one line
// "\n<step>: Error Code: <last error>\n" and ends with a non-zero exit code: 2 for the path
// step, 1 for every other step, so no script takes a failed registration for success. Before
// ending after a failure with a non-zero error code it waits for a key, only when standard
// input is a console (a window that stays readable); redirected or in a script it never waits.
#include <windows.h>

#include <setupapi.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr char kInfName[] = "nvvirtual.inf";
constexpr char kHardwareId[] = "HID\\duopin";

bool stdinIsConsole()
{
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

// The end of every failing step after the first: the wait for a key, then exit code 1.
int failed(const char* step, DWORD code)
{
    std::printf("\n%s: Error Code: %lu\n", step, static_cast<unsigned long>(code));
    std::fflush(stdout);
    if (code != 0 && stdinIsConsole()) (void)std::getchar();
    return 1;
}

} // namespace

int main()
{
    char fullPath[MAX_PATH];
    char* filePart = nullptr;
    const DWORD length = GetFullPathNameA(kInfName, MAX_PATH, fullPath, &filePart);
    if (length >= MAX_PATH || length == 0) {
        std::printf("\nGetFullPathName: Error Code: %lu\n", static_cast<unsigned long>(GetLastError()));
        return 2;
    }

    // A list of one hardware id: the id, then two terminating zero bytes.
    char hardwareIdList[MAX_PATH];
    std::memset(hardwareIdList, 0, sizeof hardwareIdList);
    if (std::strlen(kHardwareId) >= MAX_PATH - 4) {
        std::printf("\nFAILED:Error Code: %lu\n", static_cast<unsigned long>(GetLastError()));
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
