// One board behind the real hidraw device code (qr7::makeHidrawDevice): its reads come from a
// pipe the caller feeds, its writes go into a descriptor of the caller's (for example a
// BlockedWriteSocket's device end). Each open takes a duplicate, so the caller's ends stay open.
#pragma once
#include <atomic>
#include <fcntl.h>
#include <memory>
#include <string>
#include <vector>

#include <qr7platform/hid.h>
#include <qr7platform/linux/hidraw.h>

namespace qr7test {

class PipeBoardBackend : public qr7::HidBackend {
public:
    PipeBoardBackend(int readFd, int writeFd) : readFd_(readFd), writeFd_(writeFd) {}
    std::vector<qr7::HidDeviceInfo> enumerate() override
    {
        qr7::HidDeviceInfo info;
        info.path = "pipe-board";
        info.vendorId = 0x102E;
        info.productId = 0x000A;
        info.inputReportLength = 65;
        info.outputReportLength = 65;
        return {info};
    }
    std::unique_ptr<qr7::HidDevice> open(const std::string&, qr7::HidAccess access) override
    {
        const int fd = fcntl(access == qr7::HidAccess::Read ? readFd_ : writeFd_, F_DUPFD_CLOEXEC, 0);
        if (fd < 0) return nullptr;
        opens_.fetch_add(1);
        return qr7::makeHidrawDevice(fd, access, false);
    }
    // How many handles were opened so far (a read and a write handle per connection).
    int opens() const { return opens_.load(); }

private:
    int readFd_;
    int writeFd_;
    std::atomic<int> opens_{0};
};

} // namespace qr7test
