// The Linux hidraw backend's own entry points, which no other platform has: tests, tools and
// benchmarks on Linux stand a made-up tree or a chosen descriptor in for the system's.
#pragma once
#include <qr7platform/hid.h>

#include <memory>
#include <string>

namespace qr7 {

// A hidraw backend over another sysfs class folder and device folder than /sys/class/hidraw
// and /dev.
std::unique_ptr<HidBackend> makeHidrawBackend(const std::string& sysClassDir, const std::string& devDir);

// A hidraw device over an open descriptor, which it takes over (closes): lets tests put a
// descriptor with chosen behaviour (a pipe, a socket whose writes block) behind the device.
// `numbered` as the report descriptor would say.
std::unique_ptr<HidDevice> makeHidrawDevice(int fd, HidAccess access, bool numbered);

} // namespace qr7
