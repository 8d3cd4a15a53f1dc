// Where one user's named objects live. Every named object of the suite — shared memory blocks,
// named mutexes, local pipes and single-instance locks — is a file in one folder per user,
// created 0700: /run/user/<uid>/qr7 inside the runtime folder the system makes for the user, or
// /dev/shm/qr7-<uid> where the user has no runtime folder. The place depends on nothing but the
// effective user id (never on XDG_RUNTIME_DIR or any other variable of the environment), so the
// controller, QR7Tuio and the client libraries of one user always meet, and two users never do.
// The variable QR7_NAMESPACE=TAG moves the whole set to qr7-TAG beside it (/run/user/<uid>/qr7-TAG
// or /dev/shm/qr7-<uid>-TAG, still per user): tests use it to stay clear of a running controller.
#pragma once
#include <string>

namespace qr7 {

// The variable that moves the namespace.
inline constexpr const char* kObjectNamespaceVariable = "QR7_NAMESPACE";

// The folder of this user's namespace, without creating anything (it only looks whether the
// runtime folder exists); empty with a reason in *error when QR7_NAMESPACE holds something other
// than 1..32 letters, digits, '-' or '_'.
std::string objectNamespacePath(std::string* error = nullptr);

// The folder, created 0700 when missing. Empty with a reason in *error (naming the folder) when
// it, or the runtime folder it lies in, is unusable: a symbolic link, not a folder, or taken by
// another user. A runtime folder that is there is never passed over for /dev/shm. An object
// folder of our own that is open to others is set back to 0700.
std::string objectNamespaceDir(std::string* error = nullptr);

// <folder>/<file> for one object's file, or empty (with a reason) when the folder is unusable
// or `file` is not a plain file name.
std::string objectPath(const std::string& file, std::string* error = nullptr);

} // namespace qr7
