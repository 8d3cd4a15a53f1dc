#include "namespace_tag.h"

#include <qr7platform/object_namespace.h>

#include <cstdlib>

namespace qr7 {
namespace common {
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

} // namespace

bool namespaceTag(std::string* tag, std::string* error)
{
    tag->clear();
    const char* value = std::getenv(kObjectNamespaceVariable);
    if (value == nullptr || value[0] == '\0') return true;
    if (!validTag(value)) {
        if (error != nullptr)
            *error = std::string(kObjectNamespaceVariable) + " '" + value +
                     "' is not a namespace name (1..32 letters, digits, '-' or '_')";
        return false;
    }
    *tag = value;
    return true;
}

} // namespace common
} // namespace qr7
