// The bridge's command line: one word "host,port,flag", or defaults.
#pragma once
#include <string>

namespace qr7tuio {

struct BridgeArgs {
    std::string host = "127.0.0.1";
    int port = 3333;
    int logFlag = 0; // 1 = write the log file
    bool fromArgument = false;
};

// Looks at the words only when there is exactly one besides the program name. The word is
// split at runs of commas (leading commas skipped); port and flag are the decimal value of the
// field's leading digits, 0 when missing or not numeric.
BridgeArgs parseBridgeArgs(int argc, const char* const* argv);

// The decimal value of the leading digits of `field` (after blanks and an optional sign),
// 0 when there are none; saturates at the int range instead of overflowing.
int leadingInt(const std::string& field);

} // namespace qr7tuio
