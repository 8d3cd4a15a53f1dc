// What every window test needs: the toolkit started once per test program under Xvfb, a
// private HOME and working folder (with "../Images" beside it), the toolkit's log on standard
// error, a modal-dialog hook that answers every box at once and fails the test on any box it
// did not say it expects, an assertion handler that fails the test, bounded waits on the event
// loop, and screen pixels.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <wx/image.h>

namespace qr7gui_test {

// The test expects a message box with exactly this text (a dialog without one: its title). It
// is answered with OK and recorded; any other box is answered too, so nothing waits, and fails
// the test. What a test expects is forgotten when the next test starts.
void ExpectBox(const std::string& text);
// The texts of the boxes answered in this test so far (in order), expected or not.
const std::vector<std::string>& AnsweredBoxes();

// Runs the event loop until `done` returns true or `timeoutMs` passes; true when done.
bool RunUntil(const std::function<bool()>& done, int timeoutMs);
// Runs the event loop for `ms` milliseconds.
void RunFor(int ms);

// The whole screen (root window) as an image.
wxImage GrabScreen();

// The test's working folder (the settings file lives here) and its root (HOME, Images).
const std::string& WorkDir();
const std::string& RootDir();

// Where screenshots are kept (the build's gui folder).
std::string ScreenshotPath(const std::string& name);

} // namespace qr7gui_test
