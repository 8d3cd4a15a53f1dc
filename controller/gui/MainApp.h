// The window front end's application object: the main window and the tray icon. The program
// has made sure that this is the one controller of the user (a later start ends silently,
// after asking this one to bring its window to the front; one that cannot make the check
// says so, in a box too, and ends with an error) and raised its priority.
#pragma once
#include <string>
#include <vector>

#include <wx/app.h>

#include "shell/ControllerOptions.h"

class ControllerInstance;

class MainApp : public wxApp {
public:
    MainApp(const ControllerOptions& options, ControllerInstance& instance);
    ~MainApp() override;

    bool OnInit() override;

private:
    ControllerOptions options_;
    ControllerInstance& instance_;
};

// True when a window front end can be started: an X display is named.
bool WindowDisplayNamed();

// Runs the window front end with the parsed options, in the controller that holds `instance`.
// Returns the exit status, or -1 when the toolkit could not open the display (the caller then
// runs headless).
int RunWindowProgram(int argc, char** argv, const ControllerOptions& options, ControllerInstance& instance);

// Shows `text` in a message box of its own, for a controller that ends before its window opens
// (started from a desktop, standard error may go nowhere). Does nothing when the toolkit cannot
// open the display.
void ShowStartRefusal(int argc, char** argv, const std::string& text);
