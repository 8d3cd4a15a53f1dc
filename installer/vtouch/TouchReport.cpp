#include "TouchReport.h"

namespace qr7vtouch {

using qr7wire::getLe16;
using qr7wire::kContactBase;
using qr7wire::kContactFlags;
using qr7wire::kContactId;
using qr7wire::kContactX;
using qr7wire::kContactY;

ReportVerdict parseTouchReport(const uint8_t* data, std::size_t length, TouchReport* out)
{
    if (data == nullptr || length != kTouchReportLength) return ReportVerdict::WrongLength;
    if (data[qr7wire::kTouchReportIdByte] != kTouchReportId) return ReportVerdict::WrongIdentifier;
    if (data[qr7wire::kTouchDataLengthByte] != kTouchDataLength || data[qr7wire::kTouchDataIdByte] != kTouchDataId)
        return ReportVerdict::BadLayout;
    const int count = data[qr7wire::kContactCountByte];
    if (count < 1 || count > kMaxContacts) return ReportVerdict::BadLayout;

    TouchReport report;
    for (int c = 0; c < kMaxContacts; ++c) {
        const uint8_t* p = data + kContactBase[c];
        const uint8_t flags = p[kContactFlags];
        if (flags != kContactDown && flags != kContactUp) return ReportVerdict::BadLayout;
        ReportContact& contact = report.contact[c];
        contact.down = c < count && flags == kContactDown;
        contact.id = p[kContactId];
        contact.x = getLe16(p + kContactX);
        contact.y = getLe16(p + kContactY);
    }
    if (report.contact[0].down && report.contact[1].down && report.contact[0].id == report.contact[1].id)
        return ReportVerdict::BadLayout;
    *out = report;
    return ReportVerdict::Ok;
}

} // namespace qr7vtouch
