// Where the TUIO server's datagrams go: an interface, and its UDP form on an oscpack socket.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class UdpSocket;

namespace TUIO {

class PacketSink {
public:
    virtual ~PacketSink() = default;
    virtual void sendPacket(const char* data, std::size_t size) = 0;
};

// Resolves an IPv4 host name or dotted address. False when it does not resolve (the caller
// must not fall back to 0.0.0.0, which would send to this machine without saying so).
bool resolveIpv4(const std::string& host, uint32_t* addressHostOrder);

// One UDP socket with broadcast allowed. Every datagram is sent unconnected with sendto, so an
// ICMP "port unreachable" from a receiver that was not listening yet cannot make a later send
// fail. When the socket cannot be made or the host does not resolve, "could not create socket"
// goes to standard output and every send is skipped.
class UdpSender : public PacketSink {
public:
    UdpSender(const std::string& host, int port);
    ~UdpSender() override;
    UdpSender(const UdpSender&) = delete;
    UdpSender& operator=(const UdpSender&) = delete;

    bool isOpen() const { return socket_ != nullptr; }
    void sendPacket(const char* data, std::size_t size) override;

private:
    std::unique_ptr<UdpSocket> socket_;
    uint32_t address_ = 0;
    int port_ = 0;
};

} // namespace TUIO
