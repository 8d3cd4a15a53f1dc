// The controller's 65-byte touch report as the virtual touch device receives it (its layout:
// wire/VirtualTouchReport.h, which the controller writes it by).
#pragma once
#include <cstddef>
#include <cstdint>

#include "wire/VirtualTouchReport.h"

namespace qr7vtouch {

using qr7wire::kContactDown;
using qr7wire::kContactUp;
using qr7wire::kMaxContacts;
using qr7wire::kTouchDataId;
using qr7wire::kTouchDataLength;
using qr7wire::kTouchReportId;
using qr7wire::kTouchReportLength;

struct ReportContact {
    bool down = false;
    uint8_t id = 0;
    uint16_t x = 0;  // 0..65535
    uint16_t y = 0;
};

struct TouchReport {
    ReportContact contact[kMaxContacts];
};

enum class ReportVerdict {
    Ok,
    WrongLength,      // not 65 bytes
    WrongIdentifier,  // byte 0 not 0x40
    BadLayout,        // touch data length, its identifier, a flag, the count or two equal ids
};

// Reads one report. Contacts beyond the contact count (1 or 2) are up. Anything else than a
// well-formed report is refused and *out left untouched.
ReportVerdict parseTouchReport(const uint8_t* data, std::size_t length, TouchReport* out);

} // namespace qr7vtouch
