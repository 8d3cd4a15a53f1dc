// The arguments on Linux: argv is the bytes the caller gave, UTF-8 in every locale the suite uses.
#include <qr7platform/command_line.h>

namespace qr7 {

std::vector<std::string> commandLineArguments(int argc, char** argv)
{
    return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>{};
}

} // namespace qr7
