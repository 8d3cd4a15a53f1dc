// What a HID report descriptor tells about its device: the longest report of each kind and
// the top-level collection's usage, the figures Windows gives as HID capabilities.
#pragma once
#include <qr7platform/hid.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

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

// A hidraw backend over another sysfs class folder and device folder than /sys/class/hidraw
// and /dev: lets tests and tools stand a made-up tree in for the system's.
std::unique_ptr<HidBackend> makeHidrawBackend(const std::string& sysClassDir, const std::string& devDir);

// A hidraw device over an open descriptor, which it takes over (closes): lets tests put a
// descriptor with chosen behaviour (a pipe, a socket whose writes block) behind the device.
// `numbered` as the report descriptor would say.
std::unique_ptr<HidDevice> makeHidrawDevice(int fd, HidAccess access, bool numbered);

} // namespace qr7
