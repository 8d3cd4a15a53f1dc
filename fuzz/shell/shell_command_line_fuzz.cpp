// Arbitrary command lines of the controller (words separated by zero bytes): they parse or are
// refused with a message; an accepted board selection is one the link can build ("hid", or a
// simulator selection that parses or is refused with its own message).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "qr7sim/SimOptions.h"
#include "shell/HeadlessFrontEnd.h"

void qr7fuzz::checkCommandLine(const uint8_t* data, std::size_t size, Verdict& verdict)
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
        verdict.require(!error.empty(), "a refusal says why");
        return;
    }
    verdict.accept();
    verdict.require(options.exitAfterMs >= -1, "--exit-after is -1 (none) or a time");
    if (options.board == "hid") return;
    verdict.require(options.board.rfind("sim", 0) == 0, "the board is \"hid\" or a simulator selection");
    qr7sim::SimOptions sim;
    std::string scenario;
    std::string simError;
    if (!qr7sim::parseSimOptionString(options.board, sim, scenario, &simError)) {
        verdict.require(!simError.empty(), "a simulator selection that is refused says why");
    }
}
