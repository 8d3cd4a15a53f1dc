// Nobody else can stop a user's programs through their object folder. Another user makes the
// folder in /dev/shm first (anyone may write there): where the user has no runtime folder, the
// controller and QR7Tuio refuse it by name and end with status 1, brevix-monitor says why it
// waits; where the system made the user's runtime folder, the programs use it and run. /run/user
// is made up per case in a mount namespace of its own (PrivateRunUser.h); the tests act as
// another user, so they need root and say so when skipped.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <qr7platform/local_pipe.h>

#include "ChildProcess.h"
#include "PrivateRunUser.h"
#include "TempDir.h"
#include "wire/TouchWire.h"

namespace {

constexpr uid_t kOtherUid = 65534;  // nobody

// The pipe road, so that a running controller shows itself on "TouchPipe".
const char* kPipeRoad = "Win7Touch=0\n";

std::string fallbackFolder()
{
    return "/dev/shm/qr7-" + std::to_string(geteuid()) + "-" + std::getenv("QR7_NAMESPACE");
}

// A program started with its output in files, in its own folder; killed when left running.
class Program {
public:
    Program(const std::vector<std::string>& argv, const std::string& dir)
        : dir_(dir), child_(qr7test::Spawn(argv, dir + "/out", dir + "/err", dir))
    {
    }
    // The exit status, or -1 when it did not end within ms (it is then killed) or ended by a signal.
    int wait(int ms) { return child_->wait(ms); }
    bool running() { return child_->running(); }
    void signal(int sig) { kill(child_->pid(), sig); }
    pid_t pid() const { return child_->pid(); }
    std::string err() const { return qr7test::readFile(dir_ + "/err"); }

private:
    std::string dir_;
    std::unique_ptr<qr7test::ChildProcess> child_;
};

class TakenFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user and to set up /run/user";
        fallback_ = fallbackFolder();
        // Another user makes our fallback folder first, open to all, as an attacker would.
        qr7test::ChildProcess squatter([&] {
            if (!qr7test::becomeUser(kOtherUid)) return 1;
            return mkdir(fallback_.c_str(), 0777) == 0 ? 0 : 2;
        });
        ASSERT_EQ(squatter.wait(10000), 0);
        ASSERT_EQ(chmod(work_.path().c_str(), 0755), 0);
        std::ofstream(work_.file("QR7-64W.INI")) << kPipeRoad;
    }
    void TearDown() override
    {
        std::error_code ec;
        if (!fallback_.empty()) std::filesystem::remove_all(fallback_, ec);
    }
    // A folder of its own for each program (its output, its working folder).
    std::string folder(const std::string& name) const
    {
        const std::string dir = work_.file(name);
        std::filesystem::create_directory(dir);
        return dir;
    }
    std::vector<std::string> controller() const
    {
        return {QR7_64W_PATH, "--headless", "--board", "sim", "--no-auto-calibrate", "--settings", work_.file("QR7-64W.INI")};
    }
    // What is wrong with the squatter's folder after the run ("" when it was left alone).
    std::string squatterFolderUntouched() const
    {
        struct stat st {};
        if (lstat(fallback_.c_str(), &st) != 0 || st.st_uid != kOtherUid) return "the other user's folder is gone\n";
        std::error_code ec;
        if (!std::filesystem::is_empty(fallback_, ec)) return "something of ours went into the other user's folder\n";
        return {};
    }

    qr7test::TempDir work_;
    std::string fallback_;
};

// Without a runtime folder the fallback is the only place: each program refuses it by name.
TEST_F(TakenFolderTest, WithoutARuntimeFolderEveryProgramSaysWhyAndTheServersEndWithAnError)
{
    struct Case {
        const char* name;
        std::vector<std::string> argv;
        bool ends;  // ends with status 1; else it waits, and says why
        const char* says;
    };
    const std::string refusal = "the object folder '" + fallback_ + "' is taken by another user (uid 65534); refusing to use it";
    const Case cases[] = {
        {"QR7-64W", controller(), true, "QR7-64W: ends with status 1"},
        {"QR7Tuio", {QR7TUIO_PATH, "127.0.0.1,9,0"}, true, "QR7Tuio: "},
        {"brevix-monitor", {BREVIX_MONITOR_PATH}, false, "brevix: "},
    };
    const std::string said = qr7test::inPrivateRunUser([&]() -> std::string {
        std::string wrong;
        for (const Case& c : cases) {
            Program p(c.argv, folder(c.name));
            if (c.ends) {
                const int status = p.wait(20000);
                if (status != 1) wrong += std::string(c.name) + " ended with " + std::to_string(status) + ", not 1\n";
            } else if (!qr7test::waitUntil([&] { return p.err().find(refusal) != std::string::npos; }, 10000)) {
                wrong += std::string(c.name) + " did not say why it waits\n";
            } else if (!p.running()) {
                wrong += std::string(c.name) + " ended\n";
            }
            const std::string err = p.err();
            if (err.find(refusal) == std::string::npos || err.find(c.says) == std::string::npos)
                wrong += std::string(c.name) + " said: " + err + "\n";
        }
        return wrong;
    });
    if (said.rfind("SKIP: ", 0) == 0) GTEST_SKIP() << said;
    EXPECT_EQ(said, "");
    EXPECT_EQ(squatterFolderUntouched(), "");
}

// With the runtime folder that the system makes for the user, the taken fallback does not
// matter: the controller serves its pipe from the runtime folder, QR7Tuio reads its block, and
// both end normally.
TEST_F(TakenFolderTest, WithTheRuntimeFolderTheControllerAndTheBridgeRunRegardless)
{
    const std::string said = qr7test::inPrivateRunUser([&]() -> std::string {
        const uid_t me = geteuid();
        if (!qr7test::makeRuntimeFolder(me, me)) return "can't make the runtime folder";
        Program ctl(controller(), folder("controller"));
        std::unique_ptr<qr7::PipeConnection> client;
        if (!qr7test::waitUntil([&] { return (client = qr7::pipeConnect("TouchPipe")) != nullptr || !ctl.running(); }, 20000) ||
            !client)
            return "the controller's pipe never came: " + ctl.err();
        const std::string runtime = qr7test::runtimeFolderOf(me) + "/";
        if (qr7::pipePath("TouchPipe").compare(0, runtime.size(), runtime) != 0)
            return "the pipe is not in the runtime folder: " + qr7::pipePath("TouchPipe");
        uint8_t message[qr7out::kPipeMessageSize];
        if (client->readSomeFor(message, sizeof message, 10000) <= 0) return "no message on the pipe";
        Program bridge({QR7TUIO_PATH, "127.0.0.1,9,0"}, folder("bridge"));
        // The closing marker must find the bridge with the block mapped (from the runtime folder).
        const std::string block = runtime + "qr7-" + std::getenv("QR7_NAMESPACE") + "/mymemory.shm";
        const std::string maps = "/proc/" + std::to_string(bridge.pid()) + "/maps";
        if (!qr7test::waitUntil([&] { return qr7test::readFile(maps).find(block) != std::string::npos; }, 10000))
            return "the bridge never mapped " + block + ": " + bridge.err();
        ctl.signal(SIGTERM);
        std::string wrong;
        if (const int s = ctl.wait(20000); s != 0) wrong += "the controller ended with " + std::to_string(s) + ": " + ctl.err() + "\n";
        if (const int s = bridge.wait(20000); s != 0) wrong += "the bridge ended with " + std::to_string(s) + ": " + bridge.err() + "\n";
        return wrong;
    }, 90000);
    if (said.rfind("SKIP: ", 0) == 0) GTEST_SKIP() << said;
    EXPECT_EQ(said, "");
    EXPECT_EQ(squatterFolderUntouched(), "");
}

} // namespace
