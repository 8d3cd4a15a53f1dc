// The process's message log: errors meant for the user (the GUI shows them in its log window,
// headless runs print one line on standard error, tests capture them).
#pragma once
#include <functional>
#include <string>

namespace qr7 {

using LogSink = std::function<void(const std::string& message)>;

void logError(const std::string& message);
// For calls that take an optional `std::string* error`: the message goes there when the caller
// asked for it, else to the error log.
void logOrStore(const std::string& message, std::string* error);
// Replaces the sink; returns the previous one. An empty sink restores standard error.
LogSink setLogSink(LogSink sink);

// `path` as a message names a file: absolute (a relative one taken from the working directory)
// and without "." and ".." steps, so the reader knows which file is meant wherever the program
// was started. The path as given when the working directory cannot be read.
std::string fullPath(const std::string& path);

} // namespace qr7
