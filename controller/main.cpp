// QR7-64W: the controller. With a display (and without --headless) the window front end,
// otherwise the headless one; both run the same core.
#include <cstdio>
#include <string>
#include <vector>

#include <qr7platform/process.h>
#include <qr7platform/command_line.h>

#include "qr7_version.h"
#include "shell/HeadlessFrontEnd.h"
#ifdef QR7_WINDOW_FRONT_END
#include "gui/MainApp.h"
#endif

int main(int argc, char** argv)
{
    qr7::loadLibrariesFromSystemFolderOnly();
    const std::vector<std::string> args = qr7::commandLineArguments(argc, argv);
    ControllerOptions options;
    std::string error;
    const bool parsed = ControllerOptions::parse(args, options, &error);
    if (parsed && options.version) {
        std::printf("QR7-64W %s\n", QR7_VERSION);
        return 0;
    }
#ifdef QR7_WINDOW_FRONT_END
    if (parsed && !options.help && !options.headless && WindowDisplayNamed()) {
        const int status = RunWindowProgram(argc, argv, options);
        if (status >= 0) return status;
    }
#endif
    return RunControllerProgram(args);
}
