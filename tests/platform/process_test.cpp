// Launching helper programs from our own folder, and the process's scheduling.
#include "platform_test_util.h"

#include <qr7platform/log.h>
#include <qr7platform/process.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <vector>

namespace {
using qr7test::readFile;

namespace fs = std::filesystem;
using qr7test::Child;

constexpr int kWaitMs = 10000;


// Captures the error log and removes the files a test placed beside the test program.
class LaunchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        previousSink = qr7::setLogSink([this](const std::string& m) {
            std::lock_guard<std::mutex> guard(logMutex);
            logged.push_back(m);
        });
    }
    void TearDown() override
    {
        qr7::setLogSink(previousSink);
        std::error_code ec;
        for (const auto& f : placed) fs::remove(f, ec);
    }

    // A file beside the test program, removed after the test.
    std::string place(const std::string& name, const std::string& text, fs::perms perms)
    {
        const std::string path = qr7::ownExecutableDir() + "/" + name;
        std::ofstream(path) << text;
        fs::permissions(path, perms);
        placed.push_back(path);
        return path;
    }
    std::string output(const std::string& stem)
    {
        const std::string path = scratch.path() + "/" + stem;
        placed.push_back(path);
        return path;
    }
    std::vector<std::string> logs()
    {
        std::lock_guard<std::mutex> guard(logMutex);
        return logged;
    }

    static constexpr fs::perms kExecutable = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec;
    qr7test::ScratchDir scratch;
    std::vector<std::string> placed;
    std::mutex logMutex;
    std::vector<std::string> logged;
    qr7::LogSink previousSink;
};

TEST(OwnExecutableDir, IsTheFolderOfTheRunningProgram)
{
    const fs::path self = fs::canonical("/proc/self/exe");
    EXPECT_EQ(qr7::ownExecutableDir(), self.parent_path().string());
}

// Names that must never start anything, each reported with the name or path it was given.
struct Refusal {
    const char* label;
    std::string name;
    const char* reportedAs; // nullptr: the full path beside the program
};

void PrintTo(const Refusal& c, std::ostream* os) { *os << c.label; }

class LaunchRefused : public LaunchTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(LaunchRefused, FailsAndLogs)
{
    const Refusal& c = GetParam();
    EXPECT_FALSE(qr7::launchDetached(c.name));
    const auto messages = logs();
    ASSERT_EQ(messages.size(), 1u);
    const std::string shown = c.reportedAs != nullptr ? c.reportedAs : qr7::ownExecutableDir() + "/" + c.name;
    EXPECT_EQ(messages[0].rfind("can't launch '" + shown + "'", 0), 0u) << messages[0];
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LaunchRefused,
    ::testing::Values(Refusal{"Empty", "", ""}, Refusal{"WithSlash", "a/b", "a/b"},
                      Refusal{"Absolute", "/bin/true", "/bin/true"}, Refusal{"Parent", "..", ".."},
                      Refusal{"Missing", "qr7t-no-such-program", nullptr}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(LaunchTest, NotExecutableOrNotAProgramFails)
{
    const std::string plain = "qr7t-plain-" + std::to_string(getpid());
    place(plain, "#!/bin/sh\nexit 0\n", fs::perms::owner_read | fs::perms::owner_write);
    // Executable bits but no program inside: only exec itself can tell, after the fork.
    const std::string garbage = "qr7t-garbage-" + std::to_string(getpid());
    place(garbage, std::string("\x7f" "ELF\x01\x02 not really", 17), kExecutable);
    const std::string folder = "qr7t-folder-" + std::to_string(getpid());
    fs::create_directory(qr7::ownExecutableDir() + "/" + folder);
    placed.push_back(qr7::ownExecutableDir() + "/" + folder);

    for (const std::string& name : {plain, garbage, folder}) {
        SCOPED_TRACE(name);
        logged.clear();
        EXPECT_FALSE(qr7::launchDetached(name));
        const auto messages = logs();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_NE(messages[0].find("can't launch '" + qr7::ownExecutableDir() + "/" + name + "'"), std::string::npos);
    }
}

// The program runs from our folder, by its own full path as argv[0], without a shell: a name
// with a space and a ';' reaches exec unchanged. Nothing is left for the caller to reap.
TEST_F(LaunchTest, ProgramBesideUsRunsDetached)
{
    const std::string out = output("started.txt");
    const std::string name = "qr7t launch;x-" + std::to_string(getpid());
    const std::string path = place(name, "#!/bin/sh\nprintf '%s' \"$0\" > '" + out + ".tmp'\nmv '" + out + ".tmp' '" + out + "'\n",
                                   kExecutable);
    ASSERT_TRUE(qr7::launchDetached(name)) << (logs().empty() ? "" : logs()[0]);
    EXPECT_TRUE(logs().empty());
    ASSERT_TRUE(qr7test::waitUntil([&] { return fs::exists(out); }, kWaitMs));
    EXPECT_EQ(readFile(out), path);
    placed.push_back(out + ".tmp");
    // No child of ours remains, running or zombie.
    errno = 0;
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

// Arguments reach the program one for one, spaces, quotes, a ';', a '$' and an empty one
// included (no shell splits or expands them), and it starts in the caller's working folder.
TEST_F(LaunchTest, ArgumentsAndTheWorkingFolderReachTheProgram)
{
    const std::string out = output("args.txt");
    placed.push_back(out + ".tmp");
    const std::string name = "qr7t-args-" + std::to_string(getpid());
    place(name, "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > '" + out + ".tmp'\npwd >> '" + out +
                    ".tmp'\nmv '" + out + ".tmp' '" + out + "'\n",
          kExecutable);
    const std::vector<std::string> args{"--settings", "my settings.ini", "a'b\"c", "x;y", "$HOME", ""};
    const fs::path before = fs::current_path();
    fs::current_path(scratch.path());
    const bool launched = qr7::launchDetached(name, args);
    fs::current_path(before);
    ASSERT_TRUE(launched) << (logs().empty() ? "" : logs()[0]);
    ASSERT_TRUE(qr7test::waitUntil([&] { return fs::exists(out); }, kWaitMs));
    std::string expected;
    for (const std::string& a : args) expected += "[" + a + "]\n";
    expected += fs::canonical(scratch.path()).string() + "\n";
    EXPECT_EQ(readFile(out), expected);
}

// Priority and affinity are per thread on Linux; the call means the whole process, including
// threads that run already.
TEST(RaisePriority, PinsEveryThreadToTheFirstCpu)
{
    cpu_set_t allowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    if (!CPU_ISSET(0, &allowed)) GTEST_SKIP() << "CPU 0 is not available to this process";
    Child child([] {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        pid_t workerTid = 0;
        std::thread worker([&] {
            std::unique_lock<std::mutex> lock(m);
            workerTid = static_cast<pid_t>(syscall(SYS_gettid));
            cv.notify_all();
            cv.wait_for(lock, std::chrono::seconds(10), [&] { return done; });
        });
        {
            std::unique_lock<std::mutex> lock(m);
            if (!cv.wait_for(lock, std::chrono::seconds(10), [&] { return workerTid != 0; })) return 1;
        }
        qr7::raisePriorityAndPinToFirstCpu();
        int code = 0;
        for (pid_t tid : {static_cast<pid_t>(syscall(SYS_gettid)), workerTid}) {
            cpu_set_t now;
            if (sched_getaffinity(tid, sizeof now, &now) != 0 || CPU_COUNT(&now) != 1 || !CPU_ISSET(0, &now)) code = 2;
            errno = 0;
            if (geteuid() == 0 && getpriority(PRIO_PROCESS, static_cast<id_t>(tid)) != -10) code = 3;
        }
        {
            std::lock_guard<std::mutex> lock(m);
            done = true;
        }
        cv.notify_all();
        worker.join();
        return code;
    });
    EXPECT_EQ(child.wait(kWaitMs), 0);
}

} // namespace
