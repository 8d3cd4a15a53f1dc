// Report descriptors come from whatever device is plugged in: any bytes must parse or be
// refused without reading past the end, and the lengths must stay within their bounds.
#include <qr7platform/hid_descriptor.h>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qr7::HidReportCaps caps;
    if (qr7::parseHidReportDescriptor(data, size, &caps)) {
        // A report length, when there is one, always counts the report-ID byte.
        if (caps.inputReportLength == 1 || caps.outputReportLength == 1 || caps.featureReportLength == 1) std::abort();
    }
    return 0;
}
