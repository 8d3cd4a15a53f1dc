// The window front end's application object: one controller per user (a second one ends
// silently; one whose object folder is refused says so and ends with an error), high priority on the first processor, the main window and the tray icon.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include <wx/app.h>

#include "shell/ControllerOptions.h"

namespace qr7 {
class SingleInstanceLock;
}

class MainApp : public wxApp {
public:
    explicit MainApp(const ControllerOptions& options);
    ~MainApp() override;

    bool OnInit() override;
    int OnExit() override;

    // Another controller was running: initialisation failed on purpose.
    bool anotherInstance() const { return anotherInstance_; }

private:
    ControllerOptions options_;
    std::unique_ptr<qr7::SingleInstanceLock> instance_;
    bool anotherInstance_ = false;
};

// True when a window front end can be started: an X display is named.
bool WindowDisplayNamed();

// Runs the window front end with the parsed options. Returns the exit status, or -1 when the
// toolkit could not open the display (the caller then runs headless).
int RunWindowProgram(int argc, char** argv, const ControllerOptions& options);
