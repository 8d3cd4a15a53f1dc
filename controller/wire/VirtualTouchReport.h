// The virtual HID touch device: how the controller finds it and the 65-byte output report it
// is fed, one per frame with a finger down and one after the lift. The one definition for both
// sides: the controller's touch output (WinVirtualDriver) writes the report, qr7-vtouch
// presents the device and reads it.
//
// The device: vendor 0x25C8, product 0x0001, top-level collection usage page 0xFF00, usage 0x01.
// The report (multi-byte fields little-endian, unsigned):
//   0 report identifier 0x40   1 length of the touch data in bytes 2..23 (22)
//   2 touch data: report identifier 1
//   3 contact 1: flags (7 down, 0 up), identifier, X, Y (0..65535), width, height (250)
//   13 contact 2: the same ten bytes
//   23 contact count (2, also when only contact 1 is reported)   24..64 reserved, 0
#pragma once
#include <cstddef>
#include <cstdint>

namespace qr7wire {

constexpr uint16_t kVirtualTouchVendorId = 0x25C8;
constexpr uint16_t kVirtualTouchProductId = 0x0001;
constexpr uint16_t kVirtualTouchUsagePage = 0xFF00;
constexpr uint16_t kVirtualTouchUsage = 0x01;

constexpr std::size_t kTouchReportLength = 65;
constexpr uint8_t kTouchReportId = 0x40;
constexpr std::size_t kTouchReportIdByte = 0, kTouchDataLengthByte = 1, kTouchDataIdByte = 2;
constexpr uint8_t kTouchDataLength = 22;
constexpr uint8_t kTouchDataId = 1;
constexpr int kMaxContacts = 2;
// Where contact c's ten bytes start, and the fields inside them.
constexpr std::size_t kContactBase[kMaxContacts] = {3, 13};
constexpr std::size_t kContactBytes = 10;
constexpr std::size_t kContactFlags = 0, kContactId = 1, kContactX = 2, kContactY = 4, kContactWidth = 6,
                      kContactHeight = 8;
constexpr std::size_t kContactCountByte = 23;
constexpr uint8_t kContactDown = 7;  // bits 0, 1 and 2
constexpr uint8_t kContactUp = 0;
constexpr uint16_t kContactSize = 250;  // width and height of every contact

static_assert(kContactBase[0] == kTouchDataIdByte + 1, "contact 1 follows the touch data's identifier");
static_assert(kContactBase[1] == kContactBase[0] + kContactBytes, "contact 2 follows contact 1");
static_assert(kContactHeight + 2 == kContactBytes, "a contact is ten bytes");
static_assert(kContactCountByte == kContactBase[1] + kContactBytes, "the count follows contact 2");
static_assert(kTouchDataLength == kContactCountByte - kTouchDataIdByte + 1,
              "the touch data runs from its identifier to the contact count");
static_assert(kTouchReportLength == kContactCountByte + 1 + 41, "41 reserved bytes end the report");

inline void putLe16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

inline uint16_t getLe16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

} // namespace qr7wire
