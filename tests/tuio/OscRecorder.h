// Decodes the TUIO server's datagrams with oscpack's OSC parser into plain records for tests.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include <oscpack/osc/OscReceivedElements.h>

#include "UdpSender.h"

namespace tuiotest {

// Turns raw OSC datagrams into plain structs that tests can compare field by field. RecordingSink
// gets a packet through sendPacket, decodeBundle parses it at once, and the result waits in
// bundles until take() hands it over. The records hold their own copies of strings and numbers, so
// they outlive the sender's buffer. A packet of unexpected shape, such as a nested bundle, ends in
// an exception out of sendPacket.
struct OscMessage {
    std::string address;
    std::string tags;    // type tags without the leading comma
    std::string command; // the first (string) argument
    std::vector<int32_t> ints;
    std::vector<float> floats;
};

struct OscBundle {
    uint64_t timeTag = 0;
    std::size_t bytes = 0;
    std::vector<OscMessage> messages;

    // Gives the first match or null; the pointer leads into messages and is valid only as long as
    // this bundle is.
    const OscMessage* find(const std::string& address, const std::string& command) const
    {
        for (const auto& m : messages)
            if (m.address == address && m.command == command) return &m;
        return nullptr;
    }
    std::vector<const OscMessage*> all(const std::string& command) const
    {
        std::vector<const OscMessage*> found;
        for (const auto& m : messages)
            if (m.command == command) found.push_back(&m);
        return found;
    }
};

inline OscBundle decodeBundle(const char* data, std::size_t size)
{
    OscBundle out;
    out.bytes = size;
    osc::ReceivedPacket packet(data, static_cast<osc::osc_bundle_element_size_t>(size));
    if (!packet.IsBundle()) throw std::runtime_error("not a bundle");
    osc::ReceivedBundle bundle(packet);
    out.timeTag = bundle.TimeTag();
    for (auto e = bundle.ElementsBegin(); e != bundle.ElementsEnd(); ++e) {
        if (e->IsBundle()) throw std::runtime_error("nested bundle");
        osc::ReceivedMessage m(*e);
        OscMessage rec;
        rec.address = m.AddressPattern();
        rec.tags = m.TypeTags();
        for (auto a = m.ArgumentsBegin(); a != m.ArgumentsEnd(); ++a) {
            // Arguments are sorted by type, not position: "set" 0 0.25 0.5 gives command "set",
            // ints {0}, floats {0.25, 0.5}.
            if (a->IsString()) rec.command = a->AsString();
            else if (a->IsInt32()) rec.ints.push_back(a->AsInt32());
            else if (a->IsFloat()) rec.floats.push_back(a->AsFloat());
            else throw std::runtime_error("unexpected argument type");
        }
        out.messages.push_back(rec);
    }
    return out;
}

// Keeps every datagram decoded, in order.
class RecordingSink : public TUIO::PacketSink {
public:
    void sendPacket(const char* data, std::size_t size) override { bundles.push_back(decodeBundle(data, size)); }
    std::vector<OscBundle> take()
    {
        std::vector<OscBundle> b;
        // Swapping with an empty vector leaves the sink empty, so the next call returns just what
        // was sent since.
        b.swap(bundles);
        return b;
    }
    std::vector<OscBundle> bundles;
};

} // namespace tuiotest
