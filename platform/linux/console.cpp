#include <qr7platform/console.h>

#include <cstdio>
#include <unistd.h>

namespace qr7 {

// There is no console window to find and hide here; a terminal gets the title.
void titleAndHideConsole(const std::string& title)
{
    if (isatty(STDOUT_FILENO)) {
        std::printf("\033]0;%s\007", title.c_str());
        std::fflush(stdout);
    }
}

} // namespace qr7
