// QR7-64W: the controller. This build has no window front end, so it always runs headless.
#include <string>
#include <vector>

#include "shell/HeadlessFrontEnd.h"

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    return RunControllerProgram(args);
}
