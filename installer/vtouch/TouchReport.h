// The controller's 65-byte touch report as the virtual touch device receives it: report
// identifier 0x40, 22 bytes of touch data (report identifier 1, two contacts of flags,
// identifier, X, Y, width, height), the contact count, 41 reserved bytes.
#pragma once
#include <cstddef>
#include <cstdint>

namespace qr7vtouch {

constexpr std::size_t kTouchReportLength = 65;
constexpr uint8_t kTouchReportId = 0x40;
constexpr uint8_t kTouchDataLength = 22;
constexpr uint8_t kTouchDataId = 1;
constexpr uint8_t kContactDown = 7;
constexpr uint8_t kContactUp = 0;
constexpr int kMaxContacts = 2;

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
