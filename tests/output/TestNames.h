// Names of shared objects private to one test, so tests never meet the running controller's
// block, mutex or pipe, nor each other. The names are removed again when the test ends.
#pragma once
#include <string>
#include <unistd.h>

#include <qr7platform/named_mutex.h>
#include <qr7platform/shared_memory.h>

#include "output/ShareMouseCommon.h"

namespace outtest {

class TestNames {
public:
    explicit TestNames(const std::string& tag)
    {
        static int serial = 0;
        const std::string suffix =
            "-" + tag + "-" + std::to_string(getpid()) + "-" + std::to_string(++serial);
        names_.block = "qr7test-mem" + suffix;
        names_.mutex = "qr7test-mtx" + suffix;
        names_.pipe = "qr7test-pipe" + suffix;
        owner_ = getpid();
    }
    ~TestNames()
    {
        if (getpid() != owner_) return;  // a forked child leaves them to the test
        qr7::SharedMemory::unlink(names_.block);
        qr7::NamedMutex::unlink(names_.mutex);
    }
    TestNames(const TestNames&) = delete;
    TestNames& operator=(const TestNames&) = delete;

    const ShareMouseCommon::Names& names() const { return names_; }
    operator const ShareMouseCommon::Names&() const { return names_; }

private:
    ShareMouseCommon::Names names_;
    pid_t owner_;
};

} // namespace outtest
