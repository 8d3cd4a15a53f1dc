// Relaunchor, the restart program, as the controller's "Restart" runs it: copied into a folder
// of its own with a stand-in "QR7-64W" beside it that writes down its arguments and working
// folder. It waits for the running controller (the instance lock, held here by the test) to
// end, then starts the one beside it with the options after "--", in its own working folder;
// it starts nothing while a controller runs past its bound, and says why it did not restart.
#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <qr7platform/single_instance.h>

#include "ChildProcess.h"
#include "TempDir.h"
#include "wire/InstanceWire.h"

namespace {

namespace fs = std::filesystem;

bool WaitUntil(int ms, const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

class RelaunchorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(bin());
        fs::create_directories(cwd());
        fs::copy_file(RELAUNCHOR_PATH, bin() + "/Relaunchor");
    }
    // The stand-in controller beside it: its arguments as "[ARG]" lines, then its working
    // folder, into started.txt beside it (written whole at once).
    void PlaceController()
    {
        const std::string path = bin() + "/QR7-64W";
        std::ofstream(path) << "#!/bin/sh\nout=\"$(dirname \"$0\")/started.txt\"\n"
                               "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > \"$out.tmp\"\n"
                               "pwd >> \"$out.tmp\"\nmv \"$out.tmp\" \"$out\"\n";
        fs::permissions(path, fs::perms::owner_all);
    }
    std::string bin() const { return dir.file("bin"); }
    std::string cwd() const { return dir.file("work folder"); }
    std::string started() const { return bin() + "/started.txt"; }
    bool Started() const { return fs::exists(started()); }

    // Relaunchor with `args`, in cwd(), its standard error in err.txt.
    std::unique_ptr<qr7test::ChildProcess> Run(const std::vector<std::string>& args)
    {
        const std::string program = bin() + "/Relaunchor";
        const std::string err = dir.file("err.txt");
        const std::string where = cwd();
        return std::make_unique<qr7test::ChildProcess>([=]() -> int {
            const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (e < 0 || chdir(where.c_str()) != 0) return 97;
            dup2(e, 2);
            std::vector<char*> argv{const_cast<char*>(program.c_str())};
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            return 96;
        });
    }
    std::string Errors() const { return qr7test::readFile(dir.file("err.txt")); }

    qr7test::TempDir dir;
};

// No controller runs: the one beside it starts at once, with the options after "--" each as
// given and Relaunchor's working folder, and Relaunchor ends with 0 and says nothing.
TEST_F(RelaunchorTest, StartsTheControllerBesideItWithTheOptionsAfterTheSeparator)
{
    PlaceController();
    auto relaunchor = Run({"--", "--board", "sim:hold", "--settings", "my settings.ini", "--quiet"});
    EXPECT_EQ(relaunchor->wait(10000), 0) << Errors();
    EXPECT_EQ(Errors(), "");
    ASSERT_TRUE(WaitUntil(10000, [&] { return Started(); }));
    EXPECT_EQ(qr7test::readFile(started()),
              "[--board]\n[sim:hold]\n[--settings]\n[my settings.ini]\n[--quiet]\n" + fs::canonical(cwd()).string() + "\n");
}

// While the controller that ran Restart still holds the instance lock, nothing starts; once it
// lets go (it ended), the new one starts and Relaunchor ends with 0.
TEST_F(RelaunchorTest, WaitsForTheRunningControllerToEnd)
{
    PlaceController();
    auto running = qr7::SingleInstanceLock::acquire(qr7instance::kLockName);
    ASSERT_NE(running, nullptr);
    auto relaunchor = Run({"--"});
    // A while with the lock held: Relaunchor waits and has started nothing.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(waitpid(relaunchor->pid(), nullptr, WNOHANG), 0) << "still waiting";
    EXPECT_FALSE(Started());
    running.reset();
    EXPECT_EQ(relaunchor->wait(10000), 0) << Errors();
    EXPECT_TRUE(WaitUntil(10000, [&] { return Started(); }));
}

// What keeps it from restarting, each with status 1 and a line that says so: a controller that
// does not end within the bound (nothing is started then), and no controller beside it.
TEST_F(RelaunchorTest, SaysWhyItDidNotRestart)
{
    {
        SCOPED_TRACE("the running controller does not end");
        PlaceController();
        auto running = qr7::SingleInstanceLock::acquire(qr7instance::kLockName);
        ASSERT_NE(running, nullptr);
        auto relaunchor = Run({"--wait-ms", "300", "--", "--board", "sim"});
        EXPECT_EQ(relaunchor->wait(10000), 1);
        EXPECT_EQ(Errors(), "Relaunchor: the running controller did not end within 300 ms; it was not started again\n");
        running.reset();
        EXPECT_FALSE(Started());
        fs::remove(bin() + "/QR7-64W");
    }
    {
        SCOPED_TRACE("no controller beside it");
        auto relaunchor = Run({"--"});
        EXPECT_EQ(relaunchor->wait(10000), 1);
        const std::string err = Errors();
        EXPECT_NE(err.find("can't launch '" + bin() + "/QR7-64W'"), std::string::npos) << err;
        EXPECT_NE(err.find("Relaunchor: the controller was not started again\n"), std::string::npos) << err;
    }
}

TEST_F(RelaunchorTest, ABadCommandLineStartsNothing)
{
    PlaceController();
    struct Case {
        std::vector<std::string> args;
        const char* said;
    };
    const Case cases[] = {
        {{"--board", "sim"}, "Relaunchor: unknown option '--board'"},
        {{"--wait-ms"}, "Relaunchor: --wait-ms needs milliseconds"},
        {{"--wait-ms", "soon", "--"}, "Relaunchor: --wait-ms needs milliseconds"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        auto relaunchor = Run(c.args);
        EXPECT_EQ(relaunchor->wait(10000), 2);
        EXPECT_EQ(Errors().rfind(std::string(c.said) + "\nUsage: Relaunchor", 0), 0u) << Errors();
    }
    EXPECT_FALSE(Started());
}

} // namespace
