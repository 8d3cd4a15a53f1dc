// The real QR7Tuio against Debian's oscdump as the TUIO receiver, on 127.0.0.1: the block is
// written here as the controller would, and every wait is bounded.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <signal.h>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <qr7platform/named_mutex.h>
#include <qr7platform/object_namespace.h>
#include <qr7platform/shared_memory.h>

#include "MutexScribbler.h"
#include "TempDir.h"
#include "wire/TouchWire.h"

namespace {
using qr7test::readFile;

using Clock = std::chrono::steady_clock;

// A child program with its standard output in a file; killed if still running at the end.
class Program {
public:
    Program(const std::vector<std::string>& argv, const std::string& cwd, const std::string& out)
    {
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd < 0 || chdir(cwd.c_str()) != 0) _exit(126);
            dup2(fd, STDOUT_FILENO);
            dup2(fd, STDERR_FILENO);
            execv(args[0], args.data());
            _exit(127);
        }
    }
    ~Program()
    {
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool running()
    {
        if (pid_ <= 0 || reaped_) return false;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) != pid_) return true;
        reaped_ = true;
        exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return false;
    }
    // The exit status, or -1 after timeoutMs (the program is then killed) or on a signal.
    int wait(int timeoutMs)
    {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (running()) {
            if (Clock::now() > deadline) {
                kill(pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
                reaped_ = true;
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return exitStatus_;
    }

private:
    pid_t pid_ = -1;
    bool reaped_ = false;
    int exitStatus_ = -1;
};

bool waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}


bool fileExists(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

// One line of oscdump: "<time tag> <address> <type tags> <arguments...>". The time tag of an
// immediate bundle is the moment oscdump handled it, the same for every message of the bundle.
// (oscdump shows no bundle boundaries; the time tag value itself is checked by the unit tests.)
struct OscLine {
    std::string stamp, address, tags, command;
    std::vector<std::string> args; // after the command
};
using Bundle = std::vector<OscLine>;

std::vector<Bundle> parseDump(const std::string& text)
{
    std::vector<Bundle> bundles;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        OscLine l;
        words >> l.stamp >> l.address;
        if (l.address.rfind("/tuio/", 0) != 0) continue; // probes
        words >> l.tags >> l.command;
        l.command.erase(std::remove(l.command.begin(), l.command.end(), '"'), l.command.end());
        std::string a;
        while (words >> a) l.args.push_back(a);
        // Every bundle of the bridge ends with "fseq"; that also parts two bundles that
        // oscdump happened to stamp with the same microsecond.
        if (bundles.empty() || bundles.back().front().stamp != l.stamp || bundles.back().back().command == "fseq")
            bundles.emplace_back();
        bundles.back().push_back(l);
    }
    return bundles;
}

const OscLine* findIn(const Bundle& b, const std::string& address, const std::string& command)
{
    for (const auto& l : b)
        if (l.address == address && l.command == command) return &l;
    return nullptr;
}

bool isEmptyBundle(const Bundle& b, const std::string& address)
{
    return b.size() == 2 && b[0].address == address && b[0].command == "alive" && b[0].tags == "s" &&
           b[0].args.empty() && b[1].address == address && b[1].command == "fseq" && b[1].tags == "si" &&
           b[1].args == std::vector<std::string>{"-1"};
}

std::string thousandths(int t)
{
    char text[32];
    std::snprintf(text, sizeof text, "%f", static_cast<double>(static_cast<float>(t * 0.001)));
    return text;
}

void sendProbe(uint16_t port, const std::string& name)
{
    // An OSC message without arguments: padded address, then the type tag string ",".
    std::string packet = name;
    packet.append(4 - name.size() % 4, '\0');
    packet.append(",\0\0\0", 4);
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    close(fd);
}

uint16_t freeUdpPort()
{
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    return ntohs(a.sin_port);
}

// oscdump listening on a port, known to be ready once it printed a probe.
class Receiver {
public:
    Receiver(const std::string& dir, uint16_t wanted)
    {
        static int made = 0;
        for (int attempt = 0; attempt < 5 && port_ == 0; ++attempt) {
            // A file of its own: an old file's probe must not pass for this receiver's.
            out_ = dir + "/osc-" + std::to_string(++made) + ".txt";
            const uint16_t port = wanted != 0 ? wanted : freeUdpPort();
            auto p = std::make_unique<Program>(
                std::vector<std::string>{"/usr/bin/oscdump", "-L", std::to_string(port)}, dir, out_);
            const bool ready = waitUntil(
                [&] {
                    sendProbe(port, "/ready");
                    return readFile(out_).find("/ready") != std::string::npos || !p->running();
                },
                3000);
            if (ready && p->running()) {
                port_ = port;
                program_ = std::move(p);
            }
            if (wanted != 0) break;
        }
    }
    uint16_t port() const { return port_; }
    // Everything received so far. Loopback datagrams of different processes may be handled a
    // little out of order, so a probe sent now usually, not surely, comes after earlier ones:
    // use waitEnd() where the last bundles matter.
    std::vector<Bundle> drain()
    {
        const std::string name = "/drain" + std::to_string(++drains_);
        waitUntil([&] {
            sendProbe(port_, name);
            return readFile(out_).find(name) != std::string::npos;
        }, 3000);
        return bundles();
    }
    std::vector<Bundle> bundles() const { return parseDump(readFile(out_)); }
    std::string text() const { return readFile(out_); }

private:
    std::string out_;
    uint16_t port_ = 0;
    int drains_ = 0;
    std::unique_ptr<Program> program_;
};

// The controller's side of the block: records written under the mutex, little-endian.
class ControllerBlock {
public:
    ControllerBlock()
    {
        memory_ = qr7::SharedMemory::open("mymemory", qr7out::kTouchBlockSize);
        mutex_ = qr7::NamedMutex::open("mymutex");
        if (ready()) {
            writeRecord(0, 0, 0, 0);
            writeRecord(1, 0, 0, 0);
        }
    }
    bool ready() const { return memory_ && mutex_; }
    void writeRecord(int index, int32_t status, int32_t x, int32_t y)
    {
        write(index, qr7out::FingerRecord{++counter_, status, x, y});
    }
    void writeClosingMarker() { write(0, qr7out::kClosingRecord); }

private:
    void write(int index, const qr7out::FingerRecord& record)
    {
        const bool held = qr7::held(mutex_->wait(1000));
        qr7out::writeFingerRecord(static_cast<uint8_t*>(memory_->data()), index, record);
        if (held) mutex_->release();
    }

    std::unique_ptr<qr7::SharedMemory> memory_;
    std::unique_ptr<qr7::NamedMutex> mutex_;
    int32_t counter_ = 0;
};

class TuioProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(block.ready());
        runDir = tmp.file("run");
        logPath = tmp.file("Log/DataLog.txt");
        ASSERT_EQ(mkdir(runDir.c_str(), 0700), 0);
    }
    void makeLogDir() { ASSERT_EQ(mkdir(tmp.file("Log").c_str(), 0700), 0); }
    void startBridge(std::vector<std::string> args)
    {
        args.insert(args.begin(), QR7TUIO_PATH);
        bridge = std::make_unique<Program>(args, runDir, tmp.file("bridge-out.txt"));
    }
    std::string bridgeOutput() { return readFile(tmp.file("bridge-out.txt")); }
    // Waits until some bundle satisfies `match`; returns its index or -1.
    int waitForBundle(Receiver& r, const std::function<bool(const Bundle&)>& match, std::size_t from = 0)
    {
        int found = -1;
        waitUntil([&] {
            const auto all = r.bundles();
            for (std::size_t i = from; i < all.size(); ++i)
                if (match(all[i])) {
                    found = static_cast<int>(i);
                    return true;
                }
            return false;
        }, 10000);
        return found;
    }
    int endBridge()
    {
        block.writeClosingMarker();
        return bridge->wait(10000);
    }

    qr7test::TempDir tmp;
    ControllerBlock block;
    std::string runDir, logPath;
    std::unique_ptr<Program> bridge;
};

// A label longer than 63 characters fails in the resolver itself: no name server is asked.
const std::string kUnresolvable = std::string(64, 'x') + ".invalid";

bool startBundles(const std::vector<Bundle>& all)
{
    return all.size() >= 2 && isEmptyBundle(all[0], "/tuio/2Dcur") && isEmptyBundle(all[1], "/tuio/2Dobj");
}

bool endBundles(const std::vector<Bundle>& all)
{
    const std::size_t n = all.size();
    return n >= 4 && isEmptyBundle(all[n - 2], "/tuio/2Dcur") && isEmptyBundle(all[n - 1], "/tuio/2Dobj");
}

// Waits for the end bundles of a bridge that has exited; returns everything received.
std::vector<Bundle> waitEnd(Receiver& r)
{
    std::vector<Bundle> all;
    waitUntil([&] {
        all = r.bundles();
        return endBundles(all);
    }, 5000);
    return all;
}

// A finger appears, moves and lifts; a second finger alone gets the next session id; the
// closing marker ends the bridge with the end bundles.
TEST_F(TuioProcessTest, FingersBecomeCursorsUntilTheClosingMarker)
{
    makeLogDir();
    Receiver receiver(tmp.path(), 0);
    ASSERT_NE(receiver.port(), 0) << "oscdump did not start";
    startBridge({"127.0.0.1," + std::to_string(receiver.port()) + ",1"});
    ASSERT_TRUE(waitUntil([&] { return startBundles(receiver.bundles()); }, 10000));

    block.writeRecord(0, 2, 250, 500);
    const int added = waitForBundle(receiver, [](const Bundle& b) {
        const OscLine* set = findIn(b, "/tuio/2Dcur", "set");
        const OscLine* alive = findIn(b, "/tuio/2Dcur", "alive");
        const OscLine* fseq = findIn(b, "/tuio/2Dcur", "fseq");
        return set != nullptr && alive != nullptr && fseq != nullptr;
    });
    ASSERT_GE(added, 0);
    {
        const Bundle b = receiver.bundles()[static_cast<std::size_t>(added)];
        const OscLine* set = findIn(b, "/tuio/2Dcur", "set");
        EXPECT_EQ(findIn(b, "/tuio/2Dcur", "alive")->args, std::vector<std::string>{"0"});
        EXPECT_EQ(set->tags, "sifffff");
        EXPECT_EQ(set->args, (std::vector<std::string>{"0", thousandths(250), thousandths(500), "0.000000",
                                                       "0.000000", "0.000000"}));
        EXPECT_EQ(b.back().command, "fseq");
        EXPECT_EQ(b.back().tags, "si");
    }

    block.writeRecord(0, 2, 400, 520);
    const int moved = waitForBundle(receiver, [](const Bundle& b) {
        const OscLine* set = findIn(b, "/tuio/2Dcur", "set");
        return set != nullptr && set->args.size() == 6 && set->args[1] == thousandths(400) &&
               set->args[3] != "0.000000" && set->args[4] != "0.000000";
    }, static_cast<std::size_t>(added));
    EXPECT_GE(moved, 0) << "a move gives a set with non-zero velocities";

    block.writeRecord(0, 1, 400, 520);
    const int removed = waitForBundle(receiver, [](const Bundle& b) {
        const OscLine* alive = findIn(b, "/tuio/2Dcur", "alive");
        return alive != nullptr && alive->args.empty();
    }, static_cast<std::size_t>(added));
    ASSERT_GE(removed, 0) << "absent polls remove the cursor";
    EXPECT_EQ(findIn(receiver.bundles()[static_cast<std::size_t>(removed)], "/tuio/2Dcur", "set"), nullptr);

    block.writeRecord(1, 2, 700, 800);
    const int second = waitForBundle(receiver, [](const Bundle& b) {
        const OscLine* set = findIn(b, "/tuio/2Dcur", "set");
        return set != nullptr;
    }, static_cast<std::size_t>(removed));
    ASSERT_GE(second, 0);
    {
        const Bundle b = receiver.bundles()[static_cast<std::size_t>(second)];
        EXPECT_EQ(findIn(b, "/tuio/2Dcur", "alive")->args, std::vector<std::string>{"1"});
        EXPECT_EQ(findIn(b, "/tuio/2Dcur", "set")->args[0], "1");
        EXPECT_EQ(findIn(b, "/tuio/2Dcur", "set")->args[1], thousandths(700));
    }

    EXPECT_EQ(endBridge(), 0);
    EXPECT_TRUE(endBundles(waitEnd(receiver))) << receiver.text();
    EXPECT_EQ(readFile(logPath), "The Number of argumets received = 2\n"
                                 "Host Details = 127.0.0.1\n"
                                 "Port Details = " + std::to_string(receiver.port()) + "\n"
                                 "First Cursor \nFirst Finger X = 0.25\nFirst Finger Y = 0.5\n"
                                 "Second Cursor\nSecond Finger X = 0.7\nSecond  Finger Y = 0.8\n");
    EXPECT_EQ(bridgeOutput(), "");
}

// Another process of the user writes nonsense into the block and then cuts it short: the bridge
// sends what it reads, and then ends with a message naming the block instead of a bus error.
TEST_F(TuioProcessTest, CorruptedThenTruncatedBlockEndsTheBridgeWithAMessage)
{
    Receiver receiver(tmp.path(), 0);
    ASSERT_NE(receiver.port(), 0) << "oscdump did not start";
    startBridge({"127.0.0.1," + std::to_string(receiver.port())});
    ASSERT_TRUE(waitUntil([&] { return startBundles(receiver.bundles()); }, 10000));

    block.writeRecord(0, 2, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
    block.writeRecord(1, -7, 123456789, -1);
    const int set = waitForBundle(receiver, [](const Bundle& b) { return findIn(b, "/tuio/2Dcur", "set") != nullptr; });
    EXPECT_GE(set, 0) << "nonsense values are still sent";
    ASSERT_TRUE(bridge->running());

    const std::string path = qr7::objectNamespaceDir() + "/mymemory.shm";
    ASSERT_EQ(truncate(path.c_str(), 0), 0);
    EXPECT_EQ(bridge->wait(10000), 1) << "ends by itself, not by a signal";
    const std::string out = bridgeOutput();
    EXPECT_NE(out.find("QR7Tuio: shared memory '" + path + "' was cut to 0 bytes"), std::string::npos) << out;
    EXPECT_TRUE(endBundles(waitEnd(receiver))) << "the end bundles still go out";
}

// Another process of the user writes nonsense over the lock object "mymutex": first its lock
// words, then its kind. The bridge neither ends nor hangs: it says once that it refuses the
// object and ends normally when asked.
TEST_F(TuioProcessTest, NonsenseInTheLockObjectNeitherEndsNorHoldsTheBridge)
{
    Receiver receiver(tmp.path(), 0);
    ASSERT_NE(receiver.port(), 0) << "oscdump did not start";
    startBridge({"127.0.0.1," + std::to_string(receiver.port())});
    ASSERT_TRUE(waitUntil([&] { return startBundles(receiver.bundles()); }, 10000));

    qr7test::MutexScribbler scribbler("mymutex");
    ASSERT_TRUE(scribbler.ok());
    // Each round the test's own write may wait out its limit on a lock nobody can give back.
    for (int round = 0; round < 5; ++round) {
        scribbler.lockWords();
        block.writeRecord(0, 2, 100 + round, 200);
    }
    ASSERT_TRUE(bridge->running());
    scribbler.foreignKind();
    block.writeRecord(0, 2, 600, 200);
    ASSERT_TRUE(waitUntil([&] { return bridgeOutput().find("was overwritten") != std::string::npos; }, 10000))
        << bridgeOutput();
    EXPECT_NE(bridgeOutput().find("named mutex 'mymutex' was overwritten by another process; refusing to use it"),
              std::string::npos) << bridgeOutput();
    EXPECT_TRUE(bridge->running());
    EXPECT_EQ(endBridge(), 0);
    EXPECT_TRUE(endBundles(waitEnd(receiver))) << "the end bundles still go out";
}

// Without the controller the block stays zero: only the once-a-second refreshes go out.
TEST_F(TuioProcessTest, IdleBridgeSendsOnlyRefreshes)
{
    Receiver receiver(tmp.path(), 0);
    ASSERT_NE(receiver.port(), 0) << "oscdump did not start";
    startBridge({"127.0.0.1," + std::to_string(receiver.port())});
    auto cursorRefreshes = [&] {
        std::vector<Bundle> found;
        const auto all = receiver.bundles();
        for (std::size_t i = 2; i < all.size(); ++i)
            if (all[i].front().address == "/tuio/2Dcur") found.push_back(all[i]);
        return found;
    };
    ASSERT_TRUE(waitUntil([&] { return cursorRefreshes().size() >= 2; }, 10000));
    EXPECT_EQ(endBridge(), 0);
    const auto all = waitEnd(receiver);
    EXPECT_TRUE(startBundles(all));
    EXPECT_TRUE(endBundles(all)) << receiver.text();
    long lastFrame = -1;
    for (std::size_t i = 2; i + 2 < all.size(); ++i) {
        const Bundle& b = all[i];
        ASSERT_EQ(b.size(), 2u);
        EXPECT_EQ(b[0].command, "alive");
        EXPECT_TRUE(b[0].args.empty());
        EXPECT_EQ(b[1].command, "fseq");
        if (b[0].address == "/tuio/2Dcur") {
            const long frame = std::stol(b[1].args.at(0));
            EXPECT_GT(frame, lastFrame);
            lastFrame = frame;
        }
    }
    EXPECT_FALSE(fileExists(logPath));
}

// The command line forms: where the bundles go, whether the log is written, and whether they
// reach 127.0.0.1:3333, where a bridge given no port sends. Another program may hold that port
// on this machine: then everything else is checked and the test ends as skipped, saying so.
// (Only this test sends to the default port: no other test's bundles arrive there.)
TEST_F(TuioProcessTest, CommandLineForms)
{
    const struct Case {
        const char* name;
        std::vector<std::string> args; // "P" stands for the receiver's port
        bool toPort;                   // bundles reach the receiver's port
        bool toDefault;                // bundles reach 127.0.0.1:3333
        const char* logHost;           // the log's host line, nullptr: no log file
        const char* output;
    } cases[] = {
        {"no argument", {}, false, true, nullptr, ""},
        {"host,port,flag", {"127.0.0.1,P,1"}, true, false, "127.0.0.1", ""},
        {"host only", {"127.0.0.1"}, false, false, nullptr, ""},
        {"two words", {"127.0.0.1", "P"}, false, true, nullptr, ""},
        {"doubled commas", {",127.0.0.1,,P,,1"}, true, false, "127.0.0.1", ""},
        {"host that does not resolve", {kUnresolvable + ",P,1"}, false, false, kUnresolvable.c_str(),
         "could not create socket\n"},
    };
    makeLogDir();
    Receiver defaultReceiver(tmp.path(), 3333);
    Receiver* atDefault = defaultReceiver.port() != 0 ? &defaultReceiver : nullptr;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(logPath.c_str());
        block.writeRecord(0, 0, 0, 0);
        Receiver receiver(tmp.path(), 0);
        ASSERT_NE(receiver.port(), 0) << "oscdump did not start";
        const std::string port = std::to_string(receiver.port());
        std::vector<std::string> args = c.args;
        for (auto& a : args) {
            const auto at = a.find('P');
            if (at != std::string::npos) a.replace(at, 1, port);
        }
        const std::size_t defaultBefore = atDefault != nullptr ? atDefault->drain().size() : 0;
        startBridge(args);
        if (c.logHost != nullptr) {
            EXPECT_TRUE(waitUntil([&] { return readFile(logPath).find("Port Details") != std::string::npos; },
                                  10000));
        }
        EXPECT_EQ(endBridge(), 0);
        const auto received = c.toPort ? waitEnd(receiver) : receiver.drain();
        EXPECT_EQ(!received.empty(), c.toPort);
        if (c.toPort) {
            EXPECT_TRUE(startBundles(received)) << receiver.text();
            EXPECT_TRUE(endBundles(received)) << receiver.text();
        }
        if (atDefault != nullptr) {
            const auto atDefaultNow = atDefault->drain();
            EXPECT_EQ(atDefaultNow.size() > defaultBefore, c.toDefault);
        }
        if (c.logHost != nullptr) {
            EXPECT_EQ(readFile(logPath), "The Number of argumets received = 2\nHost Details = " +
                                               std::string(c.logHost) + "\nPort Details = " + port + "\n");
        } else {
            EXPECT_FALSE(fileExists(logPath));
        }
        EXPECT_EQ(bridgeOutput(), c.output);
    }
    if (atDefault == nullptr)
        GTEST_SKIP() << "port 3333 is busy (another program receives there): the default port was not checked";
}

} // namespace
