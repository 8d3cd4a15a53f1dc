// QR7-64W: the controller. With a display (and without --headless) the window front end,
// otherwise the headless one; both run the same core.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <qr7platform/process.h>
#include <qr7platform/command_line.h>

#include "qr7_version.h"
#include "shell/ControllerInstance.h"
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
    if (!ControllerOptions::parse(args, options, &error)) {
        std::fprintf(stderr, "QR7-64W: %s\n%s", error.c_str(), ControllerOptions::usage());
        return 2;
    }
    if (options.version) {
        std::printf("QR7-64W %s\n", QR7_VERSION);
        return 0;
    }
    if (options.help) {
        std::fputs(ControllerOptions::usage(), stdout);
        return 0;
    }

    // One controller per user. Priority and affinity are set whatever the answer; a later start
    // brings the running controller's window to the front and ends silently.
    // One that cannot make the check (its object folder refused) says why and ends with an error.
    std::string refusal;
    std::unique_ptr<ControllerInstance> instance = ControllerInstance::acquire(&refusal);
    qr7::raisePriorityAndPinToFirstCpu();
    if (!instance && refusal.empty()) {
        ControllerInstance::askToShow();
        return 0;
    }
    if (!instance) {
        const std::string text = SingleInstanceRefusal(refusal);
        std::fprintf(stderr, "%s\n", text.c_str());
#ifdef QR7_WINDOW_FRONT_END
        if (!options.headless && WindowDisplayNamed()) ShowStartRefusal(argc, argv, text);
#endif
        return kRefusedStatus;
    }

#ifdef QR7_WINDOW_FRONT_END
    if (!options.headless) {
        if (WindowDisplayNamed()) {
            const int status = RunWindowProgram(argc, argv, options, *instance);
            if (status >= 0) return status;
        } else {
            const std::string notice = NoXDisplayNotice(std::getenv("WAYLAND_DISPLAY"), std::getenv("DISPLAY"));
            if (!notice.empty()) std::fprintf(stderr, "QR7-64W: %s\n", notice.c_str());
        }
    }
#endif
    return RunHeadlessProgram(options, instance.get());
}
