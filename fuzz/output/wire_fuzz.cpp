// Reads arbitrary bytes as a "mymemory" block and as a touch pipe stream, and checks that every
// record and message decodes and encodes back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "wire/TouchWire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    // The block: whatever a foreign writer left in it, padded with zeros as a fresh block is.
    uint8_t block[qr7out::kTouchBlockSize] = {};
    std::memcpy(block, data, size < sizeof block ? size : sizeof block);
    for (int finger = 0; finger < 2; ++finger) {
        const uint8_t* at = block + qr7out::kFingerRecordSize * finger;
        const qr7out::FingerRecord r = qr7out::decodeFingerRecord(at);
        uint8_t again[qr7out::kFingerRecordSize];
        qr7out::encodeFingerRecord(r, again);
        if (std::memcmp(at, again, sizeof again) != 0) std::abort();
        (void)qr7out::isClosingMarker(r);
    }

    // The stream: whole 20-byte messages; a tail shorter than a message is not one.
    for (std::size_t at = 0; at + qr7out::kPipeMessageSize <= size; at += qr7out::kPipeMessageSize) {
        const qr7out::PipeMessage m = qr7out::decodePipeMessage(data + at);
        uint8_t again[qr7out::kPipeMessageSize];
        qr7out::encodePipeMessage(m, again);
        // NaN payloads survive too: the float fields are moved bit for bit.
        if (std::memcmp(data + at, again, sizeof again) != 0) std::abort();
    }
    return 0;
}
