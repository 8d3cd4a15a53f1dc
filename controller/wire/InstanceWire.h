// How the starts of the controller meet. Only one controller of a user runs: it holds the
// single-instance lock "kzp3_dual_app" while it runs (the restart program waits for it to be
// free). Beside the lock the running controller serves the local pipe "kzp3_dual_app.show", on
// which a later start, before it ends, asks it to bring its window to the front:
//   request  "show\n"
//   answer   "shown\n"      the main window is in front (shown, restored, raised)
//            "no window\n"  the controller runs without a window
// One request and one answer per connection; anything else on the pipe is not a request and is
// dropped without an answer.
#pragma once
#include <cstddef>
#include <string>

namespace qr7instance {

constexpr const char* kLockName = "kzp3_dual_app";
constexpr const char* kShowPipe = "kzp3_dual_app.show";

constexpr const char* kShowRequest = "show\n";
constexpr const char* kShownAnswer = "shown\n";
constexpr const char* kNoWindowAnswer = "no window\n";

// The longest line either side reads before it gives up on the other.
constexpr std::size_t kMaxLine = 64;

} // namespace qr7instance
