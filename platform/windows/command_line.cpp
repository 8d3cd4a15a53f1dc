// The arguments on Windows, from the wide command line: argv holds them in the ANSI code page,
// where a name with letters outside it (a Cyrillic folder on a Western system) is lost.
#include "utf8.h"

#include <qr7platform/command_line.h>

#include <shellapi.h>

namespace qr7 {

std::vector<std::string> commandLineArguments(int argc, char** argv)
{
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>{};
    std::vector<std::string> args;
    for (int i = 1; i < count; ++i) args.push_back(win::narrow(wide[i]));
    LocalFree(wide);
    return args;
}

} // namespace qr7
