// A HID device made in user space through /dev/uhid: created with its ids and report
// descriptor, destroyed with the object. Events from the kernel (start, open, close, output
// reports, report requests) are read one at a time; input reports and request answers are
// written back.
#pragma once
#include <linux/uhid.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace qr7vtouch {

class UhidWriter {
public:
    virtual ~UhidWriter() = default;
    virtual bool writeEvent(const uhid_event& ev) = 0;
};

struct UhidIdentity {
    std::string name;
    std::string phys;  // where it sits, for udev rules (empty: none)
    std::string uniq;  // its own identity, for udev rules (empty: none)
    uint16_t bus = 0x06;  // BUS_VIRTUAL
    uint16_t vendor = 0;
    uint16_t product = 0;
    const uint8_t* descriptor = nullptr;
    std::size_t descriptorSize = 0;
};

class UhidDevice : public UhidWriter {
public:
    UhidDevice() = default;
    ~UhidDevice() override;
    UhidDevice(const UhidDevice&) = delete;
    UhidDevice& operator=(const UhidDevice&) = delete;

    // Opens the uhid node (non-blocking) and creates the device. False with the errno in
    // *error; the step that failed in *step ("open" or "create").
    bool create(const std::string& uhidPath, const UhidIdentity& identity, int* error, const char** step = nullptr);
    // Removes the device from the system and closes the node.
    void destroy();

    int fd() const { return fd_; }
    bool created() const { return fd_ >= 0; }
    // The next event; false when none is waiting (or on an error, errno says which).
    bool readEvent(uhid_event* ev);
    bool writeEvent(const uhid_event& ev) override;
    // One input report (without a report-ID byte for an unnumbered device).
    bool sendInput(const uint8_t* data, std::size_t length);

private:
    int fd_ = -1;
};

} // namespace qr7vtouch
