// Arbitrary bytes as the bridge's command-line word and as a stream of shared blocks polled by
// the bridge: the host never keeps a comma; every packet fits the server's buffer; at most the
// two finger cursors are ever live; a poll ends the bridge exactly on finger 1's 999 mark
// (status, x and y, the little-endian words at 4, 8 and 12), and every finger present in a
// polled block has its cursor.
#include <cstdint>
#include <cstring>
#include <string>

#include <qr7platform/clock.h>

#include "BridgeArgs.h"
#include "FuzzCheck.h"
#include "SharedBlockReader.h"
#include "TuioBridge.h"
#include "TuioServer.h"

namespace {

class CheckingSink : public TUIO::PacketSink {
public:
    void sendPacket(const char*, std::size_t size) override
    {
        if (size == 0 || size > TUIO::TuioServer::kBufferSize) badPackets++;
    }
    int badPackets = 0;
};

int32_t wordAt(const unsigned char* at)
{
    uint32_t w = 0;
    std::memcpy(&w, at, sizeof w); // the suite's hosts are little-endian, as the block is
    return int32_t(w);
}

} // namespace

void qr7fuzz::checkTuioBridge(const uint8_t* data, std::size_t size, Verdict& verdict)
{
    verdict.accept();
    // The word runs up to the first zero byte; the rest is read as blocks.
    const uint8_t* end = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    const std::size_t wordSize = end != nullptr ? static_cast<std::size_t>(end - data) : size;
    const std::string word(reinterpret_cast<const char*>(data), wordSize);
    const char* argv[] = {"QR7Tuio", word.c_str()};
    const qr7tuio::BridgeArgs args = qr7tuio::parseBridgeArgs(2, argv);
    verdict.require(args.host.find(',') == std::string::npos, "the host keeps no comma");

    CheckingSink sink;
    qr7::VirtualClock clock;
    TUIO::TuioServer server(sink);
    qr7tuio::TuioBridge bridge(server, clock, nullptr);
    unsigned char block[qr7tuio::kBlockSize] = {};
    for (std::size_t at = wordSize + 1; at + 33 <= size; at += 33) {
        std::memcpy(block, data + at + 1, 32);
        clock.advance(data[at] % 4); // several polls may share one millisecond
        const bool mark = wordAt(block + 4) == 999 && wordAt(block + 8) == 999 && wordAt(block + 12) == 999;
        const bool goesOn = bridge.poll(qr7tuio::decodeBlock(block));
        verdict.require(goesOn == !mark, "a poll ends the bridge exactly on finger 1's 999 mark");
        if (!goesOn) break;
        verdict.require(server.cursorCount() <= 2, "at most two cursors are live");
        for (int finger = 0; finger < 2; ++finger) {
            if (wordAt(block + 16 * finger + 4) == qr7tuio::TuioBridge::kPresent) {
                verdict.require(bridge.slot(finger).added && bridge.slot(finger).cursor != nullptr,
                                "a finger present in the block has its cursor");
            }
        }
    }
    verdict.require(sink.badPackets == 0, "every packet has bytes and fits the server's buffer");
}
