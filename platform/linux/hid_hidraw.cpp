// HID devices through hidraw: nodes listed from sysfs, capabilities from the report descriptor,
// reads on non-blocking file descriptors (a read that finds no report is "pending"), writes
// on a thread of their own.
#include <qr7platform/hid.h>
#include <qr7platform/hid_descriptor.h>
#include <qr7platform/linux/hidraw.h>
#include <qr7platform/log.h>
#include <qr7platform/wake_signal.h>

#include <linux/hidraw.h>

#include <algorithm>
#include <condition_variable>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <poll.h>
#include <set>
#include <sstream>
#include <sys/ioctl.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>

namespace qr7 {
namespace {

// The node's number, or -1 for names that are not "hidraw<N>".
long nodeNumber(const std::string& name)
{
    static const char kPrefix[] = "hidraw";
    if (name.compare(0, sizeof(kPrefix) - 1, kPrefix) != 0 || name.size() == sizeof(kPrefix) - 1) return -1;
    long n = 0;
    for (std::size_t i = sizeof(kPrefix) - 1; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9' || n > 1000000) return -1;
        n = n * 10 + (name[i] - '0');
    }
    return n;
}

std::string baseName(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Vendor and product from the "HID_ID=bus:vendor:product" line of the device's uevent.
bool readIds(const std::string& ueventPath, uint16_t* vendor, uint16_t* product)
{
    std::ifstream in(ueventPath);
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, 7, "HID_ID=") != 0) continue;
        unsigned bus = 0, v = 0, p = 0;
        if (std::sscanf(line.c_str() + 7, "%x:%x:%x", &bus, &v, &p) != 3) return false;
        *vendor = static_cast<uint16_t>(v);
        *product = static_cast<uint16_t>(p);
        return true;
    }
    return false;
}

bool descriptorFromFd(int fd, std::vector<uint8_t>* out)
{
    int size = 0;
    if (ioctl(fd, HIDIOCGRDESCSIZE, &size) < 0 || size <= 0 || size > HID_MAX_DESCRIPTOR_SIZE) return false;
    hidraw_report_descriptor rd{};
    rd.size = static_cast<__u32>(size);
    if (ioctl(fd, HIDIOCGRDESC, &rd) < 0) return false;
    out->assign(rd.value, rd.value + size);
    return true;
}

bool descriptorFromFile(const std::string& path, std::vector<uint8_t>* out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::vector<uint8_t> bytes;
    char buf[512];
    while (in.read(buf, sizeof(buf)) || in.gcount() > 0) {
        bytes.insert(bytes.end(), buf, buf + in.gcount());
        if (bytes.size() > HID_MAX_DESCRIPTOR_SIZE) return false;
    }
    *out = std::move(bytes);
    return !out->empty();
}

// The write side of a node. A hidraw write is synchronous in the kernel (for USB it may wait up
// to 5 s for a board that takes no output report), so the write itself runs on a thread of its
// own that owns only the write: startWrite hands the report over and returns, pollWrite looks
// at the result. One report is in flight and at most one waits behind it, each in a fixed
// buffer; a report handed over while the waiting one has not started replaces it. The thread
// closes the descriptor when it ends; a device destroyed while a write is stuck leaves the
// thread to finish that write and end by itself, so closing never waits on the board.
class HidrawWriter {
public:
    static constexpr std::size_t kMaxReport = 4096;

    explicit HidrawWriter(int fd) : shared_(std::make_shared<Shared>()) { shared_->fd = fd; }

    ~HidrawWriter()
    {
        std::unique_lock<std::mutex> lock(shared_->mutex);
        shared_->closing = true;
        shared_->waiting = false;
        shared_->wake = nullptr;
        const bool stuck = shared_->writing;
        lock.unlock();
        shared_->changed.notify_all();
        if (!thread_.joinable()) {
            ::close(shared_->fd);
        } else if (stuck) {
            thread_.detach();
        } else {
            thread_.join();
        }
    }
    HidrawWriter(const HidrawWriter&) = delete;
    HidrawWriter& operator=(const HidrawWriter&) = delete;

    int fd() const { return shared_->fd; }

    HidIo start(const uint8_t* report, std::size_t length)
    {
        inFlight_ = false;
        if (length == 0 || length > kMaxReport) return HidIo::Failed;
        if (!thread_.joinable()) {
            try {
                thread_ = std::thread(&HidrawWriter::run, shared_);
            } catch (const std::system_error&) {
                return HidIo::Failed;
            }
        }
        {
            std::lock_guard<std::mutex> lock(shared_->mutex);
            std::memcpy(shared_->waitingReport, report, length);
            shared_->waitingLength = length;
            shared_->waitingId = ++lastId_;
            shared_->waiting = true;
        }
        shared_->changed.notify_all();
        inFlight_ = true;
        return HidIo::Pending;
    }

    HidIo poll()
    {
        if (!inFlight_) return HidIo::Failed;
        std::lock_guard<std::mutex> lock(shared_->mutex);
        if (shared_->doneId != lastId_) return HidIo::Pending;
        inFlight_ = false;
        return shared_->doneOk ? HidIo::Done : HidIo::Failed;
    }

    // A write already under way cannot be taken back from the kernel; one still waiting is
    // dropped.
    void cancel()
    {
        if (!inFlight_) return;
        inFlight_ = false;
        std::lock_guard<std::mutex> lock(shared_->mutex);
        if (shared_->waiting && shared_->waitingId == lastId_) shared_->waiting = false;
    }

    void setWake(WakeSignal* wake)
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->wake = wake;
    }

private:
    struct Shared {
        std::mutex mutex;
        std::condition_variable changed;
        int fd = -1;
        bool closing = false;
        bool writing = false;
        bool waiting = false;
        uint64_t waitingId = 0;
        std::size_t waitingLength = 0;
        uint8_t waitingReport[kMaxReport];
        uint64_t doneId = 0;
        bool doneOk = false;
        WakeSignal* wake = nullptr;
    };

    static void run(std::shared_ptr<Shared> shared)
    {
        uint8_t report[kMaxReport];
        std::unique_lock<std::mutex> lock(shared->mutex);
        for (;;) {
            shared->changed.wait(lock, [&] { return shared->closing || shared->waiting; });
            if (shared->closing) break;
            const std::size_t length = shared->waitingLength;
            const uint64_t id = shared->waitingId;
            std::memcpy(report, shared->waitingReport, length);
            shared->waiting = false;
            shared->writing = true;
            lock.unlock();
            const bool ok = writeAll(shared->fd, report, length);
            lock.lock();
            shared->writing = false;
            shared->doneId = id;
            shared->doneOk = ok;
            if (shared->wake != nullptr) shared->wake->notify();
        }
        lock.unlock();
        ::close(shared->fd);
    }

    // One report in one write, as hidraw takes it; a descriptor that says "try again" (not
    // hidraw, which always waits) is waited on.
    static bool writeAll(int fd, const uint8_t* report, std::size_t length)
    {
        for (;;) {
            const ssize_t n = ::write(fd, report, length);
            if (n >= 0) return n == static_cast<ssize_t>(length);
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
            pollfd p = {fd, POLLOUT, 0};
            if (::poll(&p, 1, -1) < 0 && errno != EINTR) return false;
        }
    }

    std::shared_ptr<Shared> shared_;
    std::thread thread_;
    uint64_t lastId_ = 0;
    bool inFlight_ = false;
};

class HidrawDevice : public HidDevice {
public:
    HidrawDevice(int fd, HidAccess access, bool numbered) : fd_(fd), numbered_(numbered)
    {
        if (access == HidAccess::Write) writer_ = std::make_unique<HidrawWriter>(fd);
    }
    // The writer closes a write descriptor, once its last write is over.
    ~HidrawDevice() override
    {
        if (!writer_) ::close(fd_);
    }

    HidIo startRead(uint8_t* buffer, std::size_t length, std::size_t* transferred) override
    {
        readBuffer_ = buffer;
        readLength_ = length;
        return tryRead(transferred);
    }
    HidIo pollRead(std::size_t* transferred) override
    {
        if (readBuffer_ == nullptr) return HidIo::Failed;
        return tryRead(transferred);
    }
    void cancelRead() override { readBuffer_ = nullptr; }

    bool waitRead(int timeoutMs, WakeSignal& wake) override
    {
        pollfd p[2] = {{fd_, POLLIN, 0}, {wake.fd(), POLLIN, 0}};
        const int r = poll(p, wake.fd() >= 0 ? 2 : 1, timeoutMs < 0 ? 0 : timeoutMs);
        if (r > 0 && (p[1].revents & POLLIN) != 0) wake.clear();
        return true;
    }

    // Writes keep the leading report-ID byte: hidraw takes it the way Windows does.
    HidIo startWrite(const uint8_t* report, std::size_t length) override
    {
        return writer_ ? writer_->start(report, length) : HidIo::Failed;
    }
    HidIo pollWrite() override { return writer_ ? writer_->poll() : HidIo::Failed; }
    void cancelWrite() override
    {
        if (writer_) writer_->cancel();
    }
    bool wakeOnWriteDone(WakeSignal& wake) override
    {
        if (!writer_) return false;
        writer_->setWake(&wake);
        return true;
    }

    bool setOutputReport(const uint8_t* report, std::size_t length) override
    {
        if (length == 0) return false;
#ifdef HIDIOCSOUTPUT
        std::vector<uint8_t> copy(report, report + length);
        if (ioctl(fd_, HIDIOCSOUTPUT(length), copy.data()) >= 0) return true;
        if (errno != EINVAL && errno != ENOTTY && errno != ENOSYS) return false;
#endif
        const ssize_t n = ::write(fd_, report, length);
        return n == static_cast<ssize_t>(length);
    }

private:
    // Reports of unnumbered devices come without the ID byte; hand them up with a 0 in front.
    HidIo tryRead(std::size_t* transferred)
    {
        if (readBuffer_ == nullptr || readLength_ < 1) return HidIo::Failed;
        const std::size_t skip = numbered_ ? 0 : 1;
        const ssize_t n = ::read(fd_, readBuffer_ + skip, readLength_ - skip);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return HidIo::Pending;
            readBuffer_ = nullptr;
            return HidIo::Failed;
        }
        if (n == 0) { // the device went away
            readBuffer_ = nullptr;
            return HidIo::Failed;
        }
        if (!numbered_) readBuffer_[0] = 0;
        if (transferred != nullptr) *transferred = static_cast<std::size_t>(n) + skip;
        readBuffer_ = nullptr;
        return HidIo::Done;
    }

    int fd_;
    bool numbered_;
    uint8_t* readBuffer_ = nullptr;
    std::size_t readLength_ = 0;
    std::unique_ptr<HidrawWriter> writer_;
};

class HidrawBackend : public HidBackend {
public:
    HidrawBackend(std::string sysClassDir, std::string devDir)
        : sysClassDir_(std::move(sysClassDir)), devDir_(std::move(devDir))
    {
    }

    std::vector<HidDeviceInfo> enumerate() override
    {
        std::vector<std::pair<long, std::string>> nodes;
        if (DIR* dir = opendir(sysClassDir_.c_str())) {
            while (dirent* e = readdir(dir)) {
                const long n = nodeNumber(e->d_name);
                if (n >= 0) nodes.emplace_back(n, e->d_name);
            }
            closedir(dir);
        }
        std::sort(nodes.begin(), nodes.end());

        std::vector<HidDeviceInfo> list;
        for (const auto& node : nodes) {
            HidDeviceInfo info;
            info.path = devDir_ + "/" + node.second;
            if (!readIds(sysClassDir_ + "/" + node.second + "/device/uevent", &info.vendorId, &info.productId))
                continue;
            HidReportCaps caps;
            if (capsOf(info.path, -1, &caps)) {
                info.inputReportLength = caps.inputReportLength;
                info.outputReportLength = caps.outputReportLength;
                info.usagePage = caps.usagePage;
                info.usage = caps.usage;
            }
            list.push_back(info);
        }
        return list;
    }

    std::unique_ptr<HidDevice> open(const std::string& path, HidAccess access) override
    {
        const int flags = (access == HidAccess::Read ? O_RDONLY : O_WRONLY) | O_NONBLOCK | O_CLOEXEC;
        const int fd = ::open(path.c_str(), flags);
        if (fd < 0) {
            if (errno == EACCES || errno == EPERM) reportRefused(path, errno);
            return nullptr;
        }
        HidReportCaps caps;
        const bool numbered = capsOf(path, fd, &caps) && caps.numberedReports;
        return std::make_unique<HidrawDevice>(fd, access, numbered);
    }

private:
    // A device that is there but may not be opened is looked for again and again (the board
    // once a second); the user is told once per node what is wrong and what helps.
    void reportRefused(const std::string& path, int error)
    {
        {
            std::lock_guard<std::mutex> guard(reportedMutex_);
            if (!refusedNodes_.insert(path).second) return;
        }
        uint16_t vendor = 0, product = 0;
        char ids[32] = "";
        if (readIds(sysClassDir_ + "/" + baseName(path) + "/device/uevent", &vendor, &product))
            std::snprintf(ids, sizeof ids, " (HID %04x:%04x)", vendor, product);
        logError("can't open " + path + ids + ": " + std::strerror(error) +
                 ". The package's udev rule (/lib/udev/rules.d/70-qr7-touch.rules) gives the board and the "
                 "virtual touch device to the user logged in at the machine's seat: install the package (or "
                 "copy the rule and run 'udevadm trigger'), then log in at the seat itself, not over ssh or su");
    }

    // The descriptor through an open node (HIDIOCGRDESC), else from sysfs. Listing (fd < 0)
    // reads sysfs only: no node is opened while looking for the board, so unrelated devices are
    // never woken, and only the matching node is ever opened.
    bool capsOf(const std::string& path, int fd, HidReportCaps* caps)
    {
        std::vector<uint8_t> desc;
        bool have = false;
        if (fd >= 0) have = descriptorFromFd(fd, &desc);
        if (!have) have = descriptorFromFile(sysClassDir_ + "/" + baseName(path) + "/device/report_descriptor", &desc);
        return have && parseHidReportDescriptor(desc.data(), desc.size(), caps);
    }

    std::string sysClassDir_;
    std::string devDir_;
    std::mutex reportedMutex_;
    std::set<std::string> refusedNodes_;
};

} // namespace

std::unique_ptr<HidBackend> makeHidrawBackend(const std::string& sysClassDir, const std::string& devDir)
{
    return std::make_unique<HidrawBackend>(sysClassDir, devDir);
}

std::unique_ptr<HidDevice> makeHidrawDevice(int fd, HidAccess access, bool numbered)
{
    return std::make_unique<HidrawDevice>(fd, access, numbered);
}

HidBackend& systemHidBackend()
{
    static HidrawBackend backend("/sys/class/hidraw", "/dev");
    return backend;
}

} // namespace qr7
