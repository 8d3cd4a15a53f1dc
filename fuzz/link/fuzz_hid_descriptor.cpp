// Report descriptors come from whatever device is plugged in: any bytes must parse or be
// refused without reading past the end (the input is a heap block of exactly its size), and
// what a parse gives must come from the bytes alone.
#include <qr7platform/hid_descriptor.h>

#include <vector>

#include "FuzzCheck.h"

namespace {

bool sameCaps(const qr7::HidReportCaps& a, const qr7::HidReportCaps& b)
{
    return a.inputReportLength == b.inputReportLength && a.outputReportLength == b.outputReportLength &&
           a.featureReportLength == b.featureReportLength && a.usagePage == b.usagePage && a.usage == b.usage &&
           a.numberedReports == b.numberedReports;
}

} // namespace

void qr7fuzz::checkHidDescriptor(const uint8_t* data, std::size_t size, Verdict& verdict)
{
    const std::vector<uint8_t> bytes(data, data + size);
    qr7::HidReportCaps caps;
    if (!qr7::parseHidReportDescriptor(bytes.data(), bytes.size(), &caps)) return;
    verdict.accept();
    // A report length, when there is one, counts the report-ID byte as well: never 1.
    verdict.require(caps.inputReportLength != 1, "input report length is never 1");
    verdict.require(caps.outputReportLength != 1, "output report length is never 1");
    verdict.require(caps.featureReportLength != 1, "feature report length is never 1");

    // Parsed again over figures left from another device, the same figures come out.
    qr7::HidReportCaps again;
    again.inputReportLength = again.outputReportLength = again.featureReportLength = 0xBEEF;
    again.usagePage = again.usage = 0xBEEF;
    again.numberedReports = !caps.numberedReports;
    verdict.require(qr7::parseHidReportDescriptor(bytes.data(), bytes.size(), &again), "a second parse succeeds");
    verdict.require(sameCaps(caps, again), "a second parse gives the same figures, whatever was in them before");
}
