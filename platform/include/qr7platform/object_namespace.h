// Where one user's named objects live. Every named object of the suite — shared memory blocks,
// named mutexes, local pipes and single-instance locks — is a file in one folder per user,
// /dev/shm/qr7-<uid>, created 0700. The place depends on nothing but the effective user id, so
// the controller, QR7Tuio and the client libraries of one user always meet, whatever their
// environment, and two users never do. The variable QR7_NAMESPACE=TAG moves the whole set to
// /dev/shm/qr7-<uid>-TAG (still per user): tests use it to stay clear of a running controller.
#pragma once
#include <string>

namespace qr7 {

// The variable that moves the namespace.
inline constexpr const char* kObjectNamespaceVariable = "QR7_NAMESPACE";

// The folder of this user's namespace, without touching the file system; empty with a reason
// in *error when QR7_NAMESPACE holds something other than 1..32 letters, digits, '-' or '_'.
std::string objectNamespacePath(std::string* error = nullptr);

// The folder, created 0700 when missing. Empty with a reason in *error (naming the folder) when
// it is unusable: a symbolic link, not a folder, or taken by another user. A folder of our own
// that is open to others is set back to 0700.
std::string objectNamespaceDir(std::string* error = nullptr);

// <folder>/<file> for one object's file, or empty (with a reason) when the folder is unusable
// or `file` is not a plain file name.
std::string objectPath(const std::string& file, std::string* error = nullptr);

} // namespace qr7
