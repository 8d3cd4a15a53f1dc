// The namespace of the named objects on Windows. Kernel objects (mappings, mutexes) already
// belong to the user's session ("Local\"), so the default namespace keeps the plain names the
// other programs know ("mymemory", "mymutex", "TouchPipe", ...). QR7_NAMESPACE=TAG gives every
// name the prefix "qr7-TAG-", which moves the whole set away from a running controller (tests).
// A namespace here is a name prefix, not a folder: objectNamespacePath() names it in the form
// of the session's object folder, "Local\qr7[-TAG]", which no file in a working folder has.
#include "namespace_tag.h"
#include "win_object.h"

#include <qr7platform/object_namespace.h>


namespace qr7 {

std::string objectNamespacePath(std::string* error)
{
    std::string tag;
    if (!common::namespaceTag(&tag, error)) return {};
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
    if (!common::namespaceTag(&tag, error)) return {};
    return tag.empty() ? file : "qr7-" + tag + "-" + file;
}

} // namespace qr7
