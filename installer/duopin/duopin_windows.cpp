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
//
// --remove takes the registration back, for the uninstaller: every root-enumerated device node
// whose hardware ids include "HID\duopin" is removed through the class installer (the driver
// package stays in the system's store). Nothing printed and exit code 0 when none is left
// (also when there was none); a node that cannot be removed, or a device list that cannot be
// read, prints its error line and gives 1.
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
    "Usage: duopin [--remove | --help | --version]\n"
    "Registers the virtual touch device: one root-enumerated device node with the hardware id\n"
    "HID\\duopin, of the setup class named in nvvirtual.inf in the current folder. Run it as\n"
    "administrator in the folder of the driver package. Prints nothing on success; a failing\n"
    "step prints its error line and a line with the likely cause and the fix.\n"
    "\n"
    "  --remove   remove every device node with the hardware id HID\\duopin (as the uninstaller\n"
    "             does); the driver package stays installed\n"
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

// True when the multi-string `ids` (a hardware id list) holds kHardwareId, in any letter case.
bool listsOurId(const char* ids, std::size_t size)
{
    for (std::size_t at = 0; at < size && ids[at] != '\0';) {
        const std::size_t length = strnlen(ids + at, size - at);
        if (length == std::strlen(kHardwareId) && _strnicmp(ids + at, kHardwareId, length) == 0) return true;
        at += length + 1;
    }
    return false;
}

// What one step of --remove did.
enum class Removal { Removed, NoneLeft, Refused, NoList };

// Removes the first root-enumerated node with our hardware id after the `skip` whose removal
// was refused before. A refusal and a device list that cannot be read print their error line.
Removal removeNextNode(int skip)
{
    HDEVINFO set = SetupDiGetClassDevsA(nullptr, "ROOT", nullptr, DIGCF_ALLCLASSES);
    if (set == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        std::printf("\nSetupDiGetClassDevs: Error Code: %d\n%s\n", Signed(code), Hint(code));
        return Removal::NoList;
    }
    Removal result = Removal::NoneLeft;
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &device); ++i) {
        char ids[1024] = {};
        DWORD type = 0;
        if (!SetupDiGetDeviceRegistryPropertyA(set, &device, SPDRP_HARDWAREID, &type, reinterpret_cast<BYTE*>(ids),
                                               sizeof ids - 2, nullptr) ||
            type != REG_MULTI_SZ || !listsOurId(ids, sizeof ids))
            continue;
        if (skip-- > 0) continue;
        if (SetupDiCallClassInstaller(DIF_REMOVE, set, &device)) {
            result = Removal::Removed;
        } else {
            const DWORD code = GetLastError();
            std::printf("\nSetupDiCallClassInstaller(DIF_REMOVE): Error Code: %d\n%s\n", Signed(code), Hint(code));
            result = Removal::Refused;
        }
        break;
    }
    SetupDiDestroyDeviceInfoList(set);
    return result;
}

// --remove: one node at a time, each from a fresh list (a removal changes the system's list);
// nodes that refuse are stepped over, so the loop ends. A list that cannot be read ends it at
// once: asking again would only print the same line again.
int removeNodes()
{
    int refused = 0;
    bool listed = true;
    for (int round = 0; round < 1000; ++round) {
        const Removal result = removeNextNode(refused);
        if (result == Removal::NoneLeft) break;
        if (result == Removal::NoList) {
            listed = false;
            break;
        }
        if (result == Removal::Refused) ++refused;
    }
    std::fflush(stdout);
    return listed && refused == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    // Libraries loaded at run time come from the system folder only: duopin runs as
    // administrator in the driver package's folder, which is often a download folder.
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (duopinAnswered(argc, argv, kUsage)) return 0;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--remove") == 0) return removeNodes();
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
