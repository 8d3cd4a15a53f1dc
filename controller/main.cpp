// QR7-64W: the controller. With a display (and without --headless) the window front end,
// otherwise the headless one; both run the same core.
#include <string>
#include <vector>

#include "shell/HeadlessFrontEnd.h"
#ifdef QR7_WINDOW_FRONT_END
#include "gui/MainApp.h"
#endif

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
#ifdef QR7_WINDOW_FRONT_END
    ControllerOptions options;
    std::string error;
    if (ControllerOptions::parse(args, options, &error) && !options.help && !options.headless &&
        WindowDisplayNamed()) {
        const int status = RunWindowProgram(argc, argv, options);
        if (status >= 0) return status;
    }
#endif
    return RunControllerProgram(args);
}
