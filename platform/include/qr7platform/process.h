// Starting helper programs and the process's own scheduling.
#pragma once
#include <string>
#include <vector>

namespace qr7 {

// The folder that holds the running program (no trailing slash).
std::string ownExecutableDir();

// Starts the program `bareName` from the running program's own folder, asynchronously, without
// a shell and without a PATH search, in the caller's working folder; the child is never waited
// for by the caller. `args` reach the program as its arguments, each exactly as given (no shell
// splits or expands them). A name with a slash, or a program that is missing or cannot be
// started, is reported to the error log and false is returned.
bool launchDetached(const std::string& bareName, const std::vector<std::string>& args = {});

// Lets another process of this session bring its window to the front now: Windows gives that
// right only to the program the user is working with and to those it allows (a second start
// of the controller hands it to the running one). Nothing to do on Linux.
void allowOthersToTakeForeground();

// Raises the scheduling priority where allowed and pins the process to CPU 0. Refusals are
// ignored.
void raisePriorityAndPinToFirstCpu();

// Called first by every program: on Windows, libraries the process loads at run time by name
// come from the system folder only, never from the program's folder or the working folder (a
// folder users may write to). Nothing to do on Linux, where the loader never looks there.
void loadLibrariesFromSystemFolderOnly();

} // namespace qr7
