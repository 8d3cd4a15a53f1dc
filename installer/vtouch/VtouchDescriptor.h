// The virtual touch device as the controller looks for it: vendor 0x25C8, product 0x0001, a
// top-level collection of usage page 0xFF00, usage 0x01, and one output report, identifier
// 0x40, of 64 bytes after the identifier (the 65-byte touch report).
#pragma once
#include <cstdint>

#include "wire/VirtualTouchReport.h"

namespace qr7vtouch {

constexpr uint16_t kVtouchVendor = qr7wire::kVirtualTouchVendorId;
constexpr uint16_t kVtouchProduct = qr7wire::kVirtualTouchProductId;
constexpr const char* kVtouchName = "QR7 virtual touch";
// Fixed, so udev rules and desktop settings can name the devices: phys of the HID device and
// of the touch screen, uniq of the HID device (the kernel's uinput has no way to set a uniq).
constexpr const char* kVtouchHidPhys = "qr7-vtouch/hid0";
constexpr const char* kVtouchScreenPhys = "qr7-vtouch/input0";
constexpr const char* kVtouchUniq = "qr7-vtouch";

constexpr uint8_t kVtouchDescriptor[] = {
    0x06, 0x00, 0xFF,  // Usage Page (vendor 0xFF00)
    0x09, 0x01,        // Usage (0x01)
    0xA1, 0x01,        // Collection (Application)
    0x85, 0x40,        //   Report ID (0x40)
    0x09, 0x01,        //   Usage (0x01)
    0x15, 0x00,        //   Logical Minimum (0)
    0x26, 0xFF, 0x00,  //   Logical Maximum (255)
    0x75, 0x08,        //   Report Size (8)
    0x95, 0x40,        //   Report Count (64)
    0x91, 0x02,        //   Output (Data, Variable, Absolute)
    0xC0,              // End Collection
};

static_assert(kVtouchDescriptor[1] == (qr7wire::kVirtualTouchUsagePage & 0xFF) &&
                  kVtouchDescriptor[2] == qr7wire::kVirtualTouchUsagePage >> 8 &&
                  kVtouchDescriptor[4] == qr7wire::kVirtualTouchUsage,
              "the collection has the usage the controller looks for");
static_assert(kVtouchDescriptor[8] == qr7wire::kTouchReportId &&
                  kVtouchDescriptor[19] == qr7wire::kTouchReportLength - 1,
              "one output report: the touch report's identifier and 64 bytes after it");

} // namespace qr7vtouch
