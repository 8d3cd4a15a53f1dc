// Tells the service manager about the service's state (the notify protocol of a Type=notify
// unit): one datagram of "KEY=value" lines to the socket named by $NOTIFY_SOCKET, a path or,
// starting with '@', an abstract socket name. Nothing happens when the variable is unset.
#pragma once
#include <string>

namespace qr7vtouch {

// Sends `state` (for example "READY=1\nSTATUS=...") to $NOTIFY_SOCKET. True when sent, or when
// no service manager asked for it; false with the errno in *error when sending failed.
bool notifyServiceManager(const std::string& state, int* error = nullptr);

} // namespace qr7vtouch
