// The process's message log: errors meant for the user (the GUI shows them in its log window,
// headless runs print one line on standard error, tests capture them).
#pragma once
#include <functional>
#include <string>

namespace qr7 {

using LogSink = std::function<void(const std::string& message)>;

void logError(const std::string& message);
// Replaces the sink; returns the previous one. An empty sink restores standard error.
LogSink setLogSink(LogSink sink);

} // namespace qr7
