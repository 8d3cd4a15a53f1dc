/*
 * Walks a HID report descriptor once, item by item, and reduces it to report lengths and a
 * top-level usage. Global items update a running state that push and pop save and restore, local
 * items supply the usage for the next main item, and main items consume both. Input, output and
 * feature items add their bits to a table indexed by kind and report ID. After the walk, the
 * largest total of each kind becomes its length in bytes.
 */
#include <qr7platform/hid_descriptor.h>

#include <cstring>

namespace qr7 {
namespace {

// Values of bits 2 and 3 of an item's prefix byte. The fourth value, 3, matches no branch in the
// parser, so such an item is skipped with its data.
enum ItemType { kMain = 0, kGlobal = 1, kLocal = 2 };

// Main item tags
constexpr int kInput = 0x8;
constexpr int kOutput = 0x9;
constexpr int kCollection = 0xA;
constexpr int kFeature = 0xB;
constexpr int kEndCollection = 0xC;
// Global item tags
constexpr int kUsagePage = 0x0;
constexpr int kReportSize = 0x7;
constexpr int kReportId = 0x8;
constexpr int kReportCount = 0x9;
constexpr int kPush = 0xA;
constexpr int kPop = 0xB;
// Local item tags
constexpr int kUsage = 0x0;
constexpr int kUsageMinimum = 0x1;

constexpr int kStackDepth = 16;
constexpr int kMaxCollectionDepth = 64;

// These values stay in force across main items until replaced, and push and pop copy the struct as
// a whole, report ID included.
struct Globals {
    uint32_t usagePage = 0;
    uint32_t reportSize = 0;
    uint32_t reportCount = 0;
    uint32_t reportId = 0;
};

// Rounds bits up to whole bytes and adds one for the report ID: 12 bits give 2 + 1 = 3. Zero stays
// 0, meaning no such report. A total at the parser's bit limit would give 65,536 and is cut to
// 65,535.
uint16_t lengthFromBits(uint64_t bits)
{
    if (bits == 0) return 0;
    const uint64_t bytes = (bits + 7) / 8 + 1;
    return bytes > 0xFFFF ? 0xFFFF : static_cast<uint16_t>(bytes);
}

} // namespace

bool parseHidReportDescriptor(const uint8_t* data, std::size_t size, HidReportCaps* caps)
{
    if (caps == nullptr) return false;
    *caps = HidReportCaps{};
    if (data == nullptr) return false;

    // Bits of each report, per kind (input, output, feature) and report ID; sums are clamped
    // so no descriptor can overflow them.
    static constexpr uint64_t kBitLimit = 0xFFFFull * 8;
    uint64_t bits[3][256];
    std::memset(bits, 0, sizeof(bits));

    Globals globals;
    Globals stack[kStackDepth];
    int stackSize = 0;
    int depth = 0;
    bool haveTopLevel = false;
    bool haveUsage = false;
    uint32_t firstUsage = 0;
    int firstUsageSize = 0;

    std::size_t pos = 0;
    while (pos < size) {
        const uint8_t prefix = data[pos++];
        if (prefix == 0xFE) { // long item: size, tag, data; nothing here uses them
            if (size - pos < 2) return false;
            const std::size_t n = data[pos];
            pos += 2;
            if (size - pos < n) return false;
            pos += n;
            continue;
        }
        // The prefix packs size, type and tag. For the bytes 95 08, the size code is 1, the type
        // is 1 (global) and the tag is 9, so the report count becomes 8.
        const int sizeCode = prefix & 0x3;
        const std::size_t n = sizeCode == 3 ? 4 : static_cast<std::size_t>(sizeCode);
        const int type = (prefix >> 2) & 0x3;
        const int tag = prefix >> 4;
        // Since pos never exceeds size, the subtraction can't wrap; comparing this way avoids the
        // overflow that pos + n could have.
        if (size - pos < n) return false;
        uint32_t value = 0;
        for (std::size_t i = 0; i < n; ++i) value |= static_cast<uint32_t>(data[pos + i]) << (8 * i);
        pos += n;

        if (type == kGlobal) {
            switch (tag) {
            case kUsagePage: globals.usagePage = value; break;
            case kReportSize: globals.reportSize = value; break;
            case kReportCount: globals.reportCount = value; break;
            case kReportId:
                // The upper bound also keeps the ID a valid index into the 256-entry rows of bits.
                if (value == 0 || value > 255) return false;
                globals.reportId = value;
                caps->numberedReports = true;
                break;
            case kPush:
                if (stackSize >= kStackDepth) return false;
                stack[stackSize++] = globals;
                break;
            case kPop:
                if (stackSize <= 0) return false;
                globals = stack[--stackSize];
                break;
            default: break;
            }
        } else if (type == kLocal) {
            // Only the first usage before a main item is kept, because that is the one a
            // collection reports.
            if ((tag == kUsage || tag == kUsageMinimum) && !haveUsage) {
                haveUsage = true;
                firstUsage = value;
                firstUsageSize = static_cast<int>(n);
            }
        } else if (type == kMain) {
            switch (tag) {
            case kInput:
            case kOutput:
            case kFeature: {
                const int kind = tag == kInput ? 0 : tag == kOutput ? 1 : 2;
                uint64_t& sum = bits[kind][globals.reportId];
                // Several items may share a report, so their bits add up. The product of two
                // 32-bit values plus a clamped sum still fits in 64 bits.
                sum += static_cast<uint64_t>(globals.reportSize) * globals.reportCount;
                if (sum > kBitLimit) sum = kBitLimit;
                break;
            }
            case kCollection:
                // Later top-level collections leave the usage alone, but their reports still count
                // towards the lengths.
                if (depth == 0 && !haveTopLevel) {
                    haveTopLevel = true;
                    // A four-byte usage carries its own page in its upper half.
                    caps->usagePage = static_cast<uint16_t>(firstUsageSize == 4 ? firstUsage >> 16 : globals.usagePage);
                    caps->usage = static_cast<uint16_t>(firstUsage & 0xFFFF);
                }
                if (++depth > kMaxCollectionDepth) return false;
                break;
            case kEndCollection:
                if (depth <= 0) return false;
                --depth;
                break;
            default: break;
            }
            // Local items apply to one main item only.
            haveUsage = false;
            firstUsage = 0;
            firstUsageSize = 0;
        }
    }
    if (depth != 0 || !haveTopLevel) return false;

    uint64_t longest[3] = {0, 0, 0};
    for (int kind = 0; kind < 3; ++kind) {
        for (int id = 0; id < 256; ++id) {
            if (bits[kind][id] > longest[kind]) longest[kind] = bits[kind][id];
        }
    }
    caps->inputReportLength = lengthFromBits(longest[0]);
    caps->outputReportLength = lengthFromBits(longest[1]);
    caps->featureReportLength = lengthFromBits(longest[2]);
    return true;
}

} // namespace qr7
