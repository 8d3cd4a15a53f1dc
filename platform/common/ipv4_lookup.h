// The address lookup both network backends share: the first IPv4 address getaddrinfo gives for
// a host name or dotted address. The includer brings its system's socket headers first (POSIX
// sockets, or Windows Sockets, which it must have started).
#pragma once
#include <cstdint>
#include <cstring>
#include <string>

namespace qr7 {
namespace common {

inline bool firstIpv4Address(const std::string& host, uint32_t* addressHostOrder)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return false;
    bool ok = false;
    for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
        if (a->ai_family == AF_INET && a->ai_addr != nullptr) {
            sockaddr_in sin{};
            std::memcpy(&sin, a->ai_addr, sizeof sin);
            *addressHostOrder = ntohl(sin.sin_addr.s_addr);
            ok = true;
            break;
        }
    }
    freeaddrinfo(found);
    return ok;
}

} // namespace common
} // namespace qr7
