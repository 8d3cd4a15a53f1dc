// What both backends share of the object namespace variable (QR7_NAMESPACE): it is read and its
// tag checked alike, whatever the namespace becomes on the platform (a folder on Linux, a name
// prefix on Windows).
#pragma once
#include <string>

namespace qr7 {
namespace common {

// The tag in force: empty for the default namespace. False, with the message in *error when
// given, when the variable holds no namespace name (1..32 letters, digits, '-' or '_').
bool namespaceTag(std::string* tag, std::string* error);

} // namespace common
} // namespace qr7
