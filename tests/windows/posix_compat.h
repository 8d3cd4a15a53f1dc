// The few POSIX calls the shared test support uses (temporary folders, the environment), for
// the tests cross-built for Windows; force-included there, nothing else sees it.
#pragma once
#ifdef _WIN32
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <random>

// Replaces the trailing XXXXXX of `pattern` and creates that folder; nullptr when it can't.
inline char* mkdtemp(char* pattern)
{
    const std::size_t n = std::strlen(pattern);
    if (n < 6 || std::strcmp(pattern + n - 6, "XXXXXX") != 0) return nullptr;
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        for (std::size_t i = n - 6; i < n; ++i) pattern[i] = letters[random() % (sizeof letters - 1)];
        if (CreateDirectoryA(pattern, nullptr)) return pattern;
        if (GetLastError() != ERROR_ALREADY_EXISTS) return nullptr;
    }
    return nullptr;
}

inline int setenv(const char* name, const char* value, int overwrite)
{
    if (!overwrite && std::getenv(name) != nullptr) return 0;
    return _putenv_s(name, value) == 0 ? 0 : -1;
}

inline int unsetenv(const char* name)
{
    return _putenv_s(name, "") == 0 ? 0 : -1;
}
#endif
