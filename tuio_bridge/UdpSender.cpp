#include "UdpSender.h"

#include <cstdio>
#include <cstring>
#include <exception>

#include <qr7platform/net.h>

#include <oscpack/ip/IpEndpointName.h>
#include <oscpack/ip/UdpSocket.h>

namespace TUIO {

bool resolveIpv4(const std::string& host, uint32_t* addressHostOrder)
{
    return qr7::resolveIpv4(host, addressHostOrder);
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
