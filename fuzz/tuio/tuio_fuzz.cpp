// Arbitrary bytes as the bridge's command-line word and as a stream of shared blocks polled by
// the bridge: nothing may crash, and at most the two finger cursors may ever be live.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include <qr7platform/clock.h>

#include "BridgeArgs.h"
#include "SharedBlockReader.h"
#include "TuioBridge.h"
#include "TuioServer.h"

namespace {

class NullSink : public TUIO::PacketSink {
public:
    void sendPacket(const char*, std::size_t size) override
    {
        if (size == 0 || size > TUIO::TuioServer::kBufferSize) std::abort();
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The word runs up to the first zero byte; the rest is read as blocks.
    const uint8_t* end = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    const size_t wordSize = end != nullptr ? static_cast<size_t>(end - data) : size;
    const std::string word(reinterpret_cast<const char*>(data), wordSize);
    const char* argv[] = {"QR7Tuio", word.c_str()};
    const qr7tuio::BridgeArgs args = qr7tuio::parseBridgeArgs(2, argv);
    if (args.host.find(',') != std::string::npos) std::abort();

    NullSink sink;
    qr7::VirtualClock clock;
    TUIO::TuioServer server(sink);
    qr7tuio::TuioBridge bridge(server, clock, nullptr);
    unsigned char block[qr7tuio::kBlockSize] = {};
    for (size_t at = wordSize + 1; at + 33 <= size; at += 33) {
        std::memcpy(block, data + at + 1, 32);
        clock.advance(data[at] % 4); // several polls may share one millisecond
        if (!bridge.poll(qr7tuio::decodeBlock(block))) break;
        if (server.cursorCount() > 2) std::abort();
    }
    return 0;
}
