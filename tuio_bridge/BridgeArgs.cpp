/*
 * Cuts the one word into up to three fields and turns the last two into numbers through
 * leadingInt, which has no failure result, so malformed input yields zeros rather than an error.
 */
#include "BridgeArgs.h"

#include <cctype>
#include <climits>

namespace qr7tuio {

int leadingInt(const std::string& field)
{
    std::size_t i = 0;
    while (i < field.size() && std::isspace(static_cast<unsigned char>(field[i]))) ++i;
    bool negative = false;
    if (i < field.size() && (field[i] == '+' || field[i] == '-')) negative = field[i++] == '-';
    long long value = 0;
    for (; i < field.size() && std::isdigit(static_cast<unsigned char>(field[i])); ++i) {
        value = value * 10 + (field[i] - '0');
        // Clamping after every digit keeps long digit strings from overflowing; the limit is one
        // above INT_MAX so that -2147483648 still comes out exactly.
        if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative) value = -value;
    if (value > INT_MAX) value = INT_MAX;
    return static_cast<int>(value);
}

BridgeArgs parseBridgeArgs(int argc, const char* const* argv)
{
    BridgeArgs args;
    if (argc != 2 || argv == nullptr || argv[1] == nullptr) return args;
    args.fromArgument = true;
    std::string fields[3];
    int count = 0;
    const std::string word = argv[1];
    std::size_t i = 0;
    while (count < 3) {
        while (i < word.size() && word[i] == ',') ++i;
        if (i >= word.size()) break;
        const std::size_t end = word.find(',', i);
        fields[count++] = word.substr(i, end == std::string::npos ? std::string::npos : end - i);
        i = end == std::string::npos ? word.size() : end;
    }
    // Once a word is given, missing fields replace the defaults too: "myhost" alone gives port 0,
    // not 3333.
    args.host = fields[0];
    args.port = leadingInt(fields[1]);
    args.logFlag = leadingInt(fields[2]);
    return args;
}

} // namespace qr7tuio
