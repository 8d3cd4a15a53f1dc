// Reads arbitrary bytes as a "mymemory" block and as a touch pipe stream: every field is the
// little-endian word at its place (counter 0, status 4, x 8, y 12 of a record; count 0,
// status 4, x 8, y 12, finger 16 of a message), and every record and message encodes back to
// the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "FuzzCheck.h"
#include "wire/TouchWire.h"

namespace {

// The 32-bit word at `at` as the host lays it out: the suite's hosts are little-endian, as the
// formats are.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the check reads the little-endian formats as host words"
#endif
uint32_t wordAt(const uint8_t* at)
{
    uint32_t w = 0;
    std::memcpy(&w, at, sizeof w);
    return w;
}

uint32_t bitsOf(float f)
{
    uint32_t w = 0;
    std::memcpy(&w, &f, sizeof w);
    return w;
}

} // namespace

void qr7fuzz::checkTouchWire(const uint8_t* data, std::size_t size, Verdict& verdict)
{
    verdict.accept();
    // The block: whatever a foreign writer left in it, padded with zeros as a fresh block is.
    uint8_t block[qr7out::kTouchBlockSize] = {};
    std::memcpy(block, data, size < sizeof block ? size : sizeof block);
    for (int finger = 0; finger < 2; ++finger) {
        const uint8_t* at = block + 16 * finger;
        const qr7out::FingerRecord r = qr7out::decodeFingerRecord(at);
        verdict.require(uint32_t(r.counter) == wordAt(at) && uint32_t(r.status) == wordAt(at + 4) &&
                            uint32_t(r.x) == wordAt(at + 8) && uint32_t(r.y) == wordAt(at + 12),
                        "a record's fields are the words at 0, 4, 8 and 12");
        uint8_t again[qr7out::kFingerRecordSize];
        qr7out::encodeFingerRecord(r, again);
        verdict.require(std::memcmp(at, again, sizeof again) == 0, "a record encodes back to its bytes");
    }

    // The stream: whole 20-byte messages; a tail shorter than a message is not one.
    for (std::size_t at = 0; at + 20 <= size; at += 20) {
        const uint8_t* m8 = data + at;
        const qr7out::PipeMessage m = qr7out::decodePipeMessage(m8);
        verdict.require(uint32_t(m.count) == wordAt(m8) && uint32_t(m.status) == wordAt(m8 + 4) &&
                            bitsOf(m.x) == wordAt(m8 + 8) && bitsOf(m.y) == wordAt(m8 + 12) &&
                            uint32_t(m.finger) == wordAt(m8 + 16),
                        "a message's fields are the words at 0, 4, 8, 12 and 16");
        uint8_t again[qr7out::kPipeMessageSize];
        qr7out::encodePipeMessage(m, again);
        // NaN payloads survive too: the float fields are moved bit for bit.
        verdict.require(std::memcmp(m8, again, sizeof again) == 0, "a message encodes back to its bytes");
    }
}
