// The second process of the Windows platform tests.
//   block NAME SIZE BYTE   opens the block, fills it with BYTE; exit 10 when it was fresh, 11 when not
//   abandon NAME           takes the mutex and ends without releasing it
//   hold NAME              takes the mutex, signals "NAME.held", waits for "NAME.go", releases
//   pipe-client NAME N     reads N 20-byte messages from the pipe and writes back N
//   load-bare DLL          LoadLibraryA(DLL) by its bare name
//   load-restricted DLL    the same after loadLibrariesFromSystemFolderOnly()
//   load-hid               HID enumeration (the backend loads HID.DLL and SETUPAPI.DLL)
//                          the load-* commands end with 10 when every library named came from
//                          the system folder, 11 when one came from elsewhere, 12 when one
//                          was not loaded
//   record FILE ARG...     writes "[ARG]" lines (UTF-8) and then the working folder into FILE
//                          (made whole at once), for the launch tests
//   (none)                 signals the event "qr7test-launched" (the launch test's probe)
// Copied under the name icacls.exe it stands in for that program (the installer test): it adds
// its command line to icacls-calls.log beside itself and ends with 0.
#include <qr7platform/command_line.h>
#include <qr7platform/hid.h>
#include <qr7platform/local_pipe.h>
#include <qr7platform/named_mutex.h>
#include <qr7platform/process.h>
#include <qr7platform/shared_memory.h>

#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

void signalEvent(const std::string& name)
{
    HANDLE e = CreateEventA(nullptr, TRUE, FALSE, name.c_str());
    if (e != nullptr) {
        SetEvent(e);
        CloseHandle(e);
    }
}

// 10: `module` was loaded from the system folder, 11: from elsewhere, 12: not loaded.
int loadedFrom(HMODULE module)
{
    if (module == nullptr) return 12;
    char path[MAX_PATH] = "", system[MAX_PATH] = "";
    GetModuleFileNameA(module, path, MAX_PATH);
    const UINT n = GetSystemDirectoryA(system, MAX_PATH);
    const bool inSystem = n > 0 && _strnicmp(path, system, n) == 0 && path[n] == '\\' &&
                          std::strchr(path + n + 1, '\\') == nullptr;
    return inSystem ? 10 : 11;
}

} // namespace

int main(int argc, char** argv)
{
    char self[MAX_PATH] = "";
    const DWORD n = GetModuleFileNameA(nullptr, self, MAX_PATH);
    if (n >= 11 && _stricmp(self + n - 11, "\\icacls.exe") == 0) {
        const std::string log = std::string(self, n - 10) + "icacls-calls.log";
        FILE* out = std::fopen(log.c_str(), "ab");
        if (out == nullptr) return 1;
        std::fprintf(out, "%s\n", GetCommandLineA());
        std::fclose(out);
        return 0;
    }
    if (argc < 2) {
        signalEvent("qr7test-launched");
        return 0;
    }
    const std::string command = argv[1];
    if (command == "block" && argc == 5) {
        const std::size_t size = std::strtoul(argv[3], nullptr, 10);
        auto block = qr7::SharedMemory::open(argv[2], size);
        if (!block) return 1;
        const bool fresh = block->fresh();
        std::memset(block->data(), std::atoi(argv[4]), size);
        return fresh ? 10 : 11;
    }
    if (command == "abandon" && argc == 3) {
        auto mutex = qr7::NamedMutex::open(argv[2]);
        if (!mutex || mutex->wait(10000) != qr7::WaitResult::Acquired) return 1;
        return 0; // the thread ends holding it
    }
    if (command == "hold" && argc == 3) {
        const std::string name = argv[2];
        auto mutex = qr7::NamedMutex::open(name);
        if (!mutex || !qr7::held(mutex->wait(10000))) return 1;
        HANDLE go = CreateEventA(nullptr, TRUE, FALSE, (name + ".go").c_str());
        signalEvent(name + ".held");
        const DWORD r = WaitForSingleObject(go, 30000);
        mutex->release();
        CloseHandle(go);
        return r == WAIT_OBJECT_0 ? 0 : 2;
    }
    if (command == "record" && argc >= 3) {
        const std::string file = argv[2];
        {
            // As UTF-8 from the wide command line, as the suite's programs read it.
            const std::vector<std::string> args = qr7::commandLineArguments(argc, argv);
            std::ofstream out(file + ".tmp", std::ios::binary);
            for (std::size_t i = 2; i < args.size(); ++i) out << "[" << args[i] << "]\n";
            char cwd[MAX_PATH] = {};
            GetCurrentDirectoryA(MAX_PATH, cwd);
            out << cwd << "\n";
            if (!out) return 1;
        }
        return MoveFileExA((file + ".tmp").c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : 2;
    }
    if (command == "pipe-client" && argc == 4) {
        auto pipe = qr7::pipeConnect(argv[2]);
        if (!pipe) return 1;
        const int n = std::atoi(argv[3]);
        for (int i = 0; i < n; ++i) {
            uint8_t message[20];
            if (!pipe->readAll(message, sizeof message)) return 2;
            int32_t index = 0;
            std::memcpy(&index, message, 4);
            if (index != i) return 3;
        }
        const int32_t count = n;
        return pipe->writeAll(&count, sizeof count) ? 0 : 4;
    }
    if (command == "load-bare" && argc == 3) return loadedFrom(LoadLibraryA(argv[2]));
    if (command == "load-restricted" && argc == 3) {
        qr7::loadLibrariesFromSystemFolderOnly();
        return loadedFrom(LoadLibraryA(argv[2]));
    }
    if (command == "load-hid") {
        qr7::systemHidBackend().enumerate();
        const int hid = loadedFrom(GetModuleHandleA("HID.DLL"));
        const int setup = loadedFrom(GetModuleHandleA("SETUPAPI.DLL"));
        return hid > setup ? hid : setup;
    }
    return 64;
}
