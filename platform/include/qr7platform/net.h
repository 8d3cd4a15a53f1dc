// Host names for the network senders.
#pragma once
#include <cstdint>
#include <string>

namespace qr7 {

// Resolves an IPv4 host name or dotted address to an address in host byte order. False when
// it does not resolve.
bool resolveIpv4(const std::string& host, uint32_t* addressHostOrder);

} // namespace qr7
