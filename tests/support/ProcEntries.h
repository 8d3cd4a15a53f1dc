// What this process holds, from /proc: its open descriptors and its threads, so tests and
// benchmarks can show that nothing grows.
#pragma once
#include <cstddef>
#include <dirent.h>

namespace qr7test {

// Entries of a /proc folder of this process.
inline std::size_t procEntries(const char* dir)
{
    std::size_t n = 0;
    if (DIR* d = opendir(dir)) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') ++n;
        closedir(d);
    }
    return n;
}
inline std::size_t openDescriptors() { return procEntries("/proc/self/fd"); }
inline std::size_t threadCount() { return procEntries("/proc/self/task"); }

} // namespace qr7test
