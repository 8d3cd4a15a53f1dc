/*
 * Turns Windows error codes into readable text and checks object names. Both fail() overloads
 * return false, so validObjectName can store its message and give up in one return statement.
 */
#include "win_object.h"

namespace qr7 {
namespace win {

std::string errorText(DWORD code)
{
    char buffer[512];
    // No insert arguments are passed, so placeholders such as %1 must be left as they are.
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                             buffer, sizeof buffer, nullptr);
    while (n > 0 && (buffer[n - 1] == '\n' || buffer[n - 1] == '\r' || buffer[n - 1] == ' ' || buffer[n - 1] == '.')) --n;
    std::string text = n > 0 ? std::string(buffer, n) : std::string("error");
    return text + " (" + std::to_string(code) + ")";
}

bool fail(std::string* error, const std::string& what, DWORD code)
{
    if (error != nullptr) *error = what + ": " + errorText(code);
    return false;
}

bool fail(std::string* error, const std::string& what)
{
    if (error != nullptr) *error = what;
    return false;
}

bool validObjectName(const std::string& name, std::string* error)
{
    if (name.empty()) return fail(error, "invalid name ''");
    if (name.find('\\') != std::string::npos) return fail(error, "name '" + name + "' contains '\\'");
    // An embedded NUL would cut the name short wherever it is passed on as a C string.
    if (name.find('\0') != std::string::npos) return fail(error, "name contains a NUL byte");
    if (name.size() > 200) return fail(error, "name '" + name + "' is too long");
    return true;
}

} // namespace win
} // namespace qr7
