// duopin's command line, the same on Linux and Windows: --help (or -h) prints the usage,
// --version the suite's version; the Windows duopin also takes --remove (duopin_windows.cpp).
// Any other argument has no meaning and is ignored.
#pragma once
#include <cstdio>
#include <cstring>

#include "qr7_version.h"

// True when an argument asked for the usage or the version, which is then printed: the
// program ends with status 0 and does nothing else.
inline bool duopinAnswered(int argc, char** argv, const char* usage)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(usage, stdout);
            return true;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("duopin %s\n", QR7_VERSION);
            return true;
        }
    }
    return false;
}
