/*
 * Checks a raw report from the outside in (length, identifiers, count, flags, ids) and decodes it
 * into a local copy, which reaches the caller only once every check has passed.
 */
#include "TouchReport.h"

namespace qr7vtouch {
namespace {
// Each contact takes ten bytes, of which the last four (width and height) are not read: 3 + 10 =
// 13 for the second contact, 13 + 10 = 23 for the count.
constexpr std::size_t kContactBase[kMaxContacts] = {3, 13};
constexpr std::size_t kCountByte = 23;

// Low byte first whatever the host's byte order: 0x34 0x12 gives 0x1234.
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
} // namespace

ReportVerdict parseTouchReport(const uint8_t* data, std::size_t length, TouchReport* out)
{
    if (data == nullptr || length != kTouchReportLength) return ReportVerdict::WrongLength;
    if (data[0] != kTouchReportId) return ReportVerdict::WrongIdentifier;
    if (data[1] != kTouchDataLength || data[2] != kTouchDataId) return ReportVerdict::BadLayout;
    const int count = data[kCountByte];
    if (count < 1 || count > kMaxContacts) return ReportVerdict::BadLayout;

    TouchReport report;
    for (int c = 0; c < kMaxContacts; ++c) {
        const uint8_t* p = data + kContactBase[c];
        if (p[0] != kContactDown && p[0] != kContactUp) return ReportVerdict::BadLayout;
        ReportContact& contact = report.contact[c];
        // With a count of 1 the second contact is up even if its flag says down, though that flag
        // must still be one of the two valid values.
        contact.down = c < count && p[0] == kContactDown;
        contact.id = p[1];
        contact.x = le16(p + 2);
        contact.y = le16(p + 4);
    }
    // Two down contacts with one id would both match the same slot in TouchTranslator.
    if (report.contact[0].down && report.contact[1].down && report.contact[0].id == report.contact[1].id)
        return ReportVerdict::BadLayout;
    *out = report;
    return ReportVerdict::Ok;
}

} // namespace qr7vtouch
