#include "UdpSender.h"

#include <cstdio>
#include <cstring>
#include <exception>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <oscpack/ip/IpEndpointName.h>
#include <oscpack/ip/UdpSocket.h>

namespace TUIO {

bool resolveIpv4(const std::string& host, uint32_t* addressHostOrder)
{
    if (host.empty()) return false;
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

UdpSender::UdpSender(const std::string& host, int port) : port_(port)
{
    // A port outside the 16-bit range would be silently wrapped to another port by the socket
    // layer; treat it like a host that does not resolve.
    bool ok = port >= 0 && port <= 65535 && resolveIpv4(host, &address_);
    if (ok) {
        try {
            socket_ = std::make_unique<UdpSocket>();
            socket_->SetEnableBroadcast(true);
        } catch (const std::exception&) {
            socket_.reset();
            ok = false;
        }
    }
    if (!ok) {
        std::printf("could not create socket\n");
        std::fflush(stdout);
    }
}

UdpSender::~UdpSender() = default;

void UdpSender::sendPacket(const char* data, std::size_t size)
{
    if (!socket_) return;
    try {
        socket_->SendTo(IpEndpointName(address_, port_), data, size);
    } catch (const std::exception&) {
        // A refused or unroutable datagram is lost like any UDP datagram; the next one is tried.
    }
}

} // namespace TUIO
