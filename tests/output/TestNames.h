// Names of shared objects private to one test process, so tests never meet the running
// controller's block, mutex or pipe, nor each other.
#pragma once
#include <string>
#include <unistd.h>

#include "output/ShareMouseCommon.h"

namespace outtest {

inline ShareMouseCommon::Names uniqueNames(const std::string& tag)
{
    static int serial = 0;
    const std::string suffix = "-" + tag + "-" + std::to_string(getpid()) + "-" + std::to_string(++serial);
    ShareMouseCommon::Names names;
    names.block = "qr7test-mem" + suffix;
    names.mutex = "qr7test-mtx" + suffix;
    names.pipe = "qr7test-pipe" + suffix;
    return names;
}

} // namespace outtest
