// duopin's failure path on a machine without the uhid node: the step's line, the likely cause
// with the fix, a non-zero exit, and no wait for a key when standard input is not a terminal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "ChildProcess.h"
#include "TempDir.h"

TEST(Duopin, MissingUhidNodeGivesItsErrorLineAndANonZeroExit)
{
    qr7test::TempDir dir;
    const std::string missing = dir.file("no-uhid");
    const std::string out = dir.file("out.txt");
    qr7test::ChildProcess child([&]() -> int {
        const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int in = ::open("/dev/null", O_RDONLY);
        if (o < 0 || in < 0) return 97;
        dup2(o, 1);
        dup2(in, 0);
        setenv("QR7_VTOUCH_UHID", missing.c_str(), 1);
        execl(DUOPIN_PATH, "duopin", static_cast<char*>(nullptr));
        return 96;
    });
    ASSERT_TRUE(child.started());
    EXPECT_EQ(child.wait(10000), 1);
    EXPECT_EQ(qr7test::readFile(out), "\nopen " + missing + ": Error Code: 2\n"
                                      "the uhid module is not loaded: sudo modprobe uhid\n");
}
