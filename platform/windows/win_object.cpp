#include "win_object.h"

#include <aclapi.h>
#include <sddl.h>

#include <mutex>
#include <vector>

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

namespace {

// The process token's user, as a copy of its SID; empty when it cannot be read.
std::vector<unsigned char> tokenUser()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    std::vector<unsigned char> sid;
    if (size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
        PSID user = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
        const auto* bytes = static_cast<const unsigned char*>(user);
        sid.assign(bytes, bytes + GetLengthSid(user));
    }
    CloseHandle(token);
    return sid;
}

std::string sidText(PSID sid)
{
    if (sid == nullptr || !IsValidSid(sid)) return "none";
    LPSTR text = nullptr;
    if (!ConvertSidToStringSidA(sid, &text)) return "unreadable";
    std::string result = text;
    LocalFree(text);
    return result;
}

} // namespace

std::string currentUserSid()
{
    std::vector<unsigned char> sid = tokenUser();
    return sid.empty() ? std::string() : sidText(sid.data());
}

SECURITY_ATTRIBUTES* ownUserOnly(std::string* error)
{
    static std::once_flag once;
    static SECURITY_ATTRIBUTES attributes{};
    static DWORD buildError = 0;
    std::call_once(once, [] {
        const std::string user = currentUserSid();
        if (user.empty()) {
            buildError = GetLastError() != 0 ? GetLastError() : ERROR_NO_TOKEN;
            return;
        }
        // Owner: the user (also in an elevated process, whose objects would otherwise belong to
        // the administrators). "P": the list is protected; generic all for the user and SYSTEM.
        const std::string sddl = "O:" + user + "D:P(A;;GA;;;" + user + ")(A;;GA;;;SY)";
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr)) {
            buildError = GetLastError();
            return;
        }
        attributes.nLength = sizeof attributes;
        attributes.lpSecurityDescriptor = descriptor; // kept for the process's life
        attributes.bInheritHandle = FALSE;
    });
    if (attributes.lpSecurityDescriptor == nullptr) {
        fail(error, "can't build the security of the user's objects", buildError);
        return nullptr;
    }
    return &attributes;
}

bool ownedByCurrentUser(HANDLE handle, std::string* owner)
{
    PSID objectOwner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD read = GetSecurityInfo(handle, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &objectOwner, nullptr,
                                       nullptr, nullptr, &descriptor);
    std::vector<unsigned char> user = tokenUser();
    bool mine = false;
    if (read != ERROR_SUCCESS) {
        if (owner != nullptr) *owner = "unreadable (" + std::to_string(read) + ")";
    } else {
        mine = objectOwner != nullptr && IsValidSid(objectOwner) && !user.empty() && EqualSid(objectOwner, user.data());
        if (!mine && owner != nullptr) *owner = sidText(objectOwner);
    }
    if (descriptor != nullptr) LocalFree(descriptor);
    return mine;
}

} // namespace win
} // namespace qr7
