#include "global/Global_Data.h"

#include <cstdio>

#include <qr7platform/process.h>
#include <qr7platform/shared_memory.h>

namespace {
constexpr std::size_t kTouchMemorySize = 100;

// The options program reads and writes the mode word without our lock, so it is always moved
// as one aligned 32-bit value, never byte by byte. The block is little-endian.
int32_t readModeWord(const void* p)
{
    const uint32_t raw = __atomic_load_n(static_cast<const uint32_t*>(p), __ATOMIC_SEQ_CST);
    const auto* b = reinterpret_cast<const uint8_t*>(&raw);
    return static_cast<int32_t>(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 |
                                uint32_t(b[3]) << 24);
}

void writeModeWord(void* p, int32_t v)
{
    const auto u = static_cast<uint32_t>(v);
    uint32_t raw;
    auto* b = reinterpret_cast<uint8_t*>(&raw);
    b[0] = uint8_t(u);
    b[1] = uint8_t(u >> 8);
    b[2] = uint8_t(u >> 16);
    b[3] = uint8_t(u >> 24);
    __atomic_store_n(static_cast<uint32_t*>(p), raw, __ATOMIC_SEQ_CST);
}
} // namespace

Global_Data::Global_Data()
    : block_(qr7::SharedMemory::open("myTouchMemory", kTouchMemorySize))
{
    notifier_ = [](const std::string& text, const std::string& caption) {
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    };
    launcher_ = [](const std::string& command, const std::vector<std::string>& args) {
        qr7::launchDetached(command, args);
    };
}

Global_Data::~Global_Data() = default;

void Global_Data::setModeBits(int32_t mask)
{
    if (mask > 0) mode_ |= mask;
}

void Global_Data::clearModeBits(int32_t mask)
{
    if (mask > 0) mode_ &= ~mask;
}

int32_t Global_Data::testModeBits(int32_t mask) const
{
    if (mask <= 0) return -1;
    return (mode_ & mask) != 0 ? 1 : 0;
}

void Global_Data::publishMode()
{
    if (mode_ <= 0) {
        mode_ = 0;
        return;
    }
    // A block another process of the user cut short is left alone: touching it would end the
    // controller.
    if (!block_ || !block_->intact()) return;
    std::lock_guard<std::mutex> guard(lock_);
    writeModeWord(block_->data(), mode_);
}

void Global_Data::refreshMode()
{
    if (optionsLinkActive_ && block_ && block_->intact()) {
        std::lock_guard<std::mutex> guard(lock_);
        mode_ = readModeWord(block_->data());
    }
    if (mode_ & OptionsLinkEnd) {
        optionsLinkActive_ = false;
        mode_ &= ~OptionsLinkEnd;
    }
}

void Global_Data::startupCheck(int arg)
{
    if (arg != 1 && arg != 2) {
        outputSuspended_ = false;
        return;
    }
    if (!boardConnected_) {
        notify("Please connect USB lead to controller.");
        boardConnected_ = false;
        return;
    }
    if (calibrated_) {
        if (arg == 2) setModeBits(OptionsOpened);
        optionsLinkActive_ = true;
        publishMode();
        launch("Tunexa_Core.exe");
        return;
    }
    notify("The system doesnt appear to be calibrated.");
    calibrated_ = false;
}

void Global_Data::launch(const std::string& command, const std::vector<std::string>& args)
{
    if (launcher_) launcher_(command, args);
}

void Global_Data::setNotifier(Notifier notifier) { notifier_ = std::move(notifier); }
void Global_Data::setLauncher(Launcher launcher) { launcher_ = std::move(launcher); }

void Global_Data::notify(const std::string& text)
{
    if (notifier_) notifier_(text, "Message");
}

void Global_Data::resetForTest()
{
    mode_ = 1;
    optionsLinkActive_ = false;
    outputSuspended_ = false;
    calibrated_ = false;
    boardConnected_ = false;
    modernWindows_ = true;
    orientation_ = 0;
    jitterBoundary_ = 8;
}
