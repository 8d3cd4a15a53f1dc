#include <qr7platform/net.h>

#include <winsock2.h>
#include <ws2tcpip.h>

#include "ipv4_lookup.h"

namespace qr7 {

bool resolveIpv4(const std::string& host, uint32_t* addressHostOrder)
{
    if (host.empty()) return false;
    WSADATA wsa{};
    if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return false;
    const bool ok = common::firstIpv4Address(host, addressHostOrder);
    WSACleanup();
    return ok;
}

} // namespace qr7
