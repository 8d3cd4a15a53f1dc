// The namespace of the named objects on Windows. Kernel objects (mappings, mutexes) already
// belong to the user's session ("Local\"), so the default namespace keeps the plain names the
// other programs know ("mymemory", "mymutex", "TouchPipe", ...). QR7_NAMESPACE=TAG gives every
// name the prefix "qr7-TAG-", which moves the whole set away from a running controller (tests).
// A namespace here is a name prefix, not a folder: objectNamespacePath() names it in the form
// of the session's object folder, "Local\qr7[-TAG]", which no file in a working folder has.
#include "win_object.h"

#include <qr7platform/object_namespace.h>

#include <cstdlib>

namespace qr7 {
namespace {

bool validTag(const std::string& tag)
{
    if (tag.empty() || tag.size() > 32) return false;
    for (char c : tag) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

// The tag in force: empty for the default namespace; false when the variable is malformed.
bool currentTag(std::string* tag, std::string* error)
{
    tag->clear();
    const char* value = std::getenv(kObjectNamespaceVariable);
    if (value == nullptr || value[0] == '\0') return true;
    if (!validTag(value))
        return win::fail(error, std::string(kObjectNamespaceVariable) + " '" + value +
                                    "' is not a namespace name (1..32 letters, digits, '-' or '_')");
    *tag = value;
    return true;
}

} // namespace

std::string objectNamespacePath(std::string* error)
{
    std::string tag;
    if (!currentTag(&tag, error)) return {};
    return tag.empty() ? std::string("Local\\qr7") : "Local\\qr7-" + tag;
}

std::string objectNamespaceDir(std::string* error)
{
    return objectNamespacePath(error);
}

std::string objectPath(const std::string& file, std::string* error)
{
    if (!win::validObjectName(file, error)) return {};
    std::string tag;
    if (!currentTag(&tag, error)) return {};
    return tag.empty() ? file : "qr7-" + tag + "-" + file;
}

} // namespace qr7
