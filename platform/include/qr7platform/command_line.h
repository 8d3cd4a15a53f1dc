// The program's arguments as UTF-8 text, the form in which every file name travels through the
// suite (file.h). On Linux they are argv as given; on Windows they come from the wide command
// line, since argv holds them in the ANSI code page, which loses every letter outside it.
#pragma once
#include <string>
#include <vector>

namespace qr7 {

// The arguments after the program name.
std::vector<std::string> commandLineArguments(int argc, char** argv);

} // namespace qr7
