// Runs a program with its standard output and standard error in files, under a hard deadline:
// fork and exec on Linux, CreateProcess with inherited file handles on Windows.
#pragma once
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include "ChildProcess.h"
#endif

namespace qr7test {

// Runs a program to its end: its exit status; -1 when it could not be started, or did not end
// within timeoutMs (it is then killed). argv[0] is the program's path.
inline int runProgram(const std::vector<std::string>& argv, const std::string& outPath,
                      const std::string& errPath, int timeoutMs)
{
    if (argv.empty()) return -1;
#ifdef _WIN32
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const auto create = [&](const std::string& path) {
        return CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    HANDLE out = create(outPath);
    HANDLE err = create(errPath);
    int status = -1;
    if (out != INVALID_HANDLE_VALUE && err != INVALID_HANDLE_VALUE) {
        std::string line;
        for (const std::string& a : argv) line += (line.empty() ? "\"" : " \"") + a + "\"";
        std::vector<char> buffer(line.begin(), line.end());
        buffer.push_back('\0');
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = out;
        startup.hStdError = err;
        PROCESS_INFORMATION process{};
        if (CreateProcessA(argv[0].c_str(), buffer.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                           &startup, &process)) {
            CloseHandle(process.hThread);
            if (WaitForSingleObject(process.hProcess, DWORD(timeoutMs)) == WAIT_OBJECT_0) {
                DWORD code = 0;
                if (GetExitCodeProcess(process.hProcess, &code)) status = int(code);
            } else {
                TerminateProcess(process.hProcess, 99);
                WaitForSingleObject(process.hProcess, INFINITE);
            }
            CloseHandle(process.hProcess);
        }
    }
    if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
    if (err != INVALID_HANDLE_VALUE) CloseHandle(err);
    return status;
#else
    return Spawn(argv, outPath, errPath)->wait(timeoutMs);
#endif
}

} // namespace qr7test
