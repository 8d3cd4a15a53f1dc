// Arbitrary command lines of the controller (words separated by zero bytes): they parse or are
// refused with a message; an accepted board selection is one the link can build ("hid", or a
// simulator selection that parses or is refused with its own message).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "qr7sim/SimOptions.h"
#include "shell/HeadlessFrontEnd.h"

namespace {

void check(bool ok)
{
    if (!ok) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<std::string> args(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            args.emplace_back();
        else
            args.back() += char(data[i]);
    }
    ControllerOptions options;
    std::string error;
    if (!ControllerOptions::parse(args, options, &error)) {
        check(!error.empty());
        return 0;
    }
    check(options.exitAfterMs >= -1);
    if (options.board == "hid") return 0;
    check(options.board.rfind("sim", 0) == 0);
    qr7sim::SimOptions sim;
    std::string scenario;
    std::string simError;
    if (!qr7sim::parseSimOptionString(options.board, sim, scenario, &simError)) check(!simError.empty());
    return 0;
}
