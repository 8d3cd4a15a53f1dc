// What a HID report descriptor tells about its device: the longest report of each kind and
// the top-level collection's usage, the figures Windows gives as HID capabilities.
#pragma once
#include <cstddef>
#include <cstdint>

namespace qr7 {

struct HidReportCaps {
    // Longest report of each kind in bytes plus the report-ID byte; 0 when there is none.
    uint16_t inputReportLength = 0;
    uint16_t outputReportLength = 0;
    uint16_t featureReportLength = 0;
    // Usage page and usage of the first top-level collection.
    uint16_t usagePage = 0;
    uint16_t usage = 0;
    // The device prefixes its reports with a report ID.
    bool numberedReports = false;
};

// Parses a report descriptor. False (and caps left partly filled) when it is malformed: a
// truncated item, report ID 0, a push or pop beyond the global stack, an unbalanced
// collection, or no top-level collection at all.
bool parseHidReportDescriptor(const uint8_t* data, std::size_t size, HidReportCaps* caps);

} // namespace qr7
