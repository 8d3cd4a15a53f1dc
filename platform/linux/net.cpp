#include <qr7platform/net.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "ipv4_lookup.h"

namespace qr7 {

bool resolveIpv4(const std::string& host, uint32_t* addressHostOrder)
{
    if (host.empty()) return false;
    return common::firstIpv4Address(host, addressHostOrder);
}

} // namespace qr7
