// Starting helper programs and the process's own scheduling.
#pragma once
#include <string>

namespace qr7 {

// The folder that holds the running program (no trailing slash).
std::string ownExecutableDir();

// Starts the program `bareName` from the running program's own folder, asynchronously, without
// a shell and without a PATH search; the child is never waited for by the caller. A name with a
// slash, or a program that is missing or cannot be started, is reported to the error log and
// false is returned.
bool launchDetached(const std::string& bareName);

// Raises the scheduling priority where allowed and pins the process to CPU 0. Refusals are
// ignored.
void raisePriorityAndPinToFirstCpu();

// Called first by every program: on Windows, libraries the process loads at run time by name
// come from the system folder only, never from the program's folder or the working folder (a
// folder users may write to). Nothing to do on Linux, where the loader never looks there.
void loadLibrariesFromSystemFolderOnly();

} // namespace qr7
