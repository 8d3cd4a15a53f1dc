// The second process of the Windows platform tests.
//   block NAME SIZE BYTE   opens the block, fills it with BYTE; exit 10 when it was fresh, 11 when not
//   abandon NAME           takes the mutex and ends without releasing it
//   hold NAME              takes the mutex, signals "NAME.held", waits for "NAME.go", releases
//   pipe-client NAME N     reads N 20-byte messages from the pipe and writes back N
//   record FILE ARG...     writes "[ARG]" lines and then the working folder into FILE (made
//                          whole at once), for the launch tests
//   (none)                 signals the event "qr7test-launched" (the launch test's probe)
#include <qr7platform/local_pipe.h>
#include <qr7platform/named_mutex.h>
#include <qr7platform/shared_memory.h>

#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

void signalEvent(const std::string& name)
{
    HANDLE e = CreateEventA(nullptr, TRUE, FALSE, name.c_str());
    if (e != nullptr) {
        SetEvent(e);
        CloseHandle(e);
    }
}

} // namespace

int main(int argc, char** argv)
{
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
            std::ofstream out(file + ".tmp", std::ios::binary);
            for (int i = 3; i < argc; ++i) out << "[" << argv[i] << "]\n";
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
    return 64;
}
