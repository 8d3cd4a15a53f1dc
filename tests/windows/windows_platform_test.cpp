// The Windows backend of the platform layer, across processes: named mappings, abandoned
// mutexes, pipe clients that come and go, non-blocking accept and writes, the single-instance
// check, the security of every named object and the pipe client's refusal of another user's
// pipe, launching from the program's folder, libraries only from the system folder, the clock,
// HID enumeration and the display.
#include <qr7platform/clock.h>
#include <qr7platform/display.h>
#include <qr7platform/file.h>
#include <qr7platform/hid.h>
#include <qr7platform/local_pipe.h>
#include <qr7platform/named_mutex.h>
#include <qr7platform/object_namespace.h>
#include <qr7platform/process.h>
#include <qr7platform/shared_memory.h>
#include <qr7platform/single_instance.h>

#include <gtest/gtest.h>

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Runs each platform service for real and, where two processes matter, starts
// windows_test_helper.exe as the second one. Helper launches it and turns its exit code into the
// result to check; NamedEvent tells the two processes when to go on. Most objects get a name from
// uniqueName(), so tests and parallel runs don't meet each other's mappings, mutexes or pipes. The
// tests expect the namespace variable to be set in the environment, and this constant bounds the
// waits for another process.
constexpr DWORD kWaitMs = 20000;

// Object names of this run only: a real controller beside the tests keeps its own.
std::string uniqueName(const std::string& what)
{
    // The process id separates runs and the serial separates calls: the first call for "block" in
    // process 4321 gives "qr7test-block-4321-1".
    static int serial = 0;
    return "qr7test-" + what + "-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++serial);
}

std::string helperPath() { return qr7::ownExecutableDir() + "\\windows_test_helper.exe"; }

// A child process running the helper with `arguments` (a copy of it at `path`, in the working
// folder `folder`, when given).
class Helper {
public:
    explicit Helper(const std::string& arguments, const std::string& path = helperPath(),
                    const std::string& folder = std::string())
    {
        std::string line = "\"" + path + "\" " + arguments;
        std::vector<char> buffer(line.begin(), line.end());
        buffer.push_back('\0');
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        started_ = CreateProcessA(path.c_str(), buffer.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                  folder.empty() ? nullptr : folder.c_str(), &startup, &process_) != 0;
        if (started_) CloseHandle(process_.hThread);
    }
    ~Helper()
    {
        if (!started_) return;
        if (WaitForSingleObject(process_.hProcess, kWaitMs) != WAIT_OBJECT_0) TerminateProcess(process_.hProcess, 99);
        CloseHandle(process_.hProcess);
    }
    bool started() const { return started_; }
    // The exit code, or -1 when it did not end within the bound.
    int exitCode()
    {
        if (!started_ || WaitForSingleObject(process_.hProcess, kWaitMs) != WAIT_OBJECT_0) return -1;
        DWORD code = 0;
        GetExitCodeProcess(process_.hProcess, &code);
        return static_cast<int>(code);
    }

private:
    PROCESS_INFORMATION process_{};
    bool started_ = false;
};

class NamedEvent {
public:
    // Manual reset and not set at first. CreateEventA opens the event if the name exists, so
    // either process may come first, and a set() made before the wait isn't lost.
    explicit NamedEvent(const std::string& name) : event_(CreateEventA(nullptr, TRUE, FALSE, name.c_str())) {}
    ~NamedEvent() { CloseHandle(event_); }
    bool waitSet() { return WaitForSingleObject(event_, kWaitMs) == WAIT_OBJECT_0; }
    void set() { SetEvent(event_); }

private:
    HANDLE event_;
};

// --- named mappings ---------------------------------------------------------------------------

TEST(WindowsSharedMemory, SecondProcessSharesTheBlockAndTheLastCloseEndsIt)
{
    const std::string name = uniqueName("block");
    auto block = qr7::SharedMemory::open(name, 4096);
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(block->fresh());
    const auto* bytes = static_cast<const uint8_t*>(block->data());
    for (std::size_t i = 0; i < 4096; ++i) ASSERT_EQ(bytes[i], 0) << "at " << i;

    Helper writer("block " + name + " 4096 171");
    ASSERT_TRUE(writer.started());
    // exitCode() also waits for the helper to end, so its 171s are in the block before the bytes
    // are compared.
    EXPECT_EQ(writer.exitCode(), 11); // not fresh: ours was open
    EXPECT_EQ(bytes[0], 171);
    EXPECT_EQ(bytes[4095], 171);

    // While we hold it, a second opener in this process sees the same block.
    auto again = qr7::SharedMemory::open(name, 4096);
    ASSERT_NE(again, nullptr);
    EXPECT_FALSE(again->fresh());
    EXPECT_EQ(static_cast<const uint8_t*>(again->data())[100], 171);

    // Everyone closes: the next opener starts from zeros.
    again.reset();
    // The helper has already ended, so this closes the last view of the block. With one of the two
    // still held, the next helper would return 11 and not 10.
    block.reset();
    Helper fresh("block " + name + " 4096 0");
    EXPECT_EQ(fresh.exitCode(), 10);
}

TEST(WindowsSharedMemory, RefusesBadNamesAndViewsBeyondTheBlock)
{
    std::string error;
    EXPECT_EQ(qr7::SharedMemory::open("a\\b", 16, &error), nullptr);
    // The message has to quote the refused name.
    EXPECT_NE(error.find("a\\b"), std::string::npos);
    EXPECT_EQ(qr7::SharedMemory::open("", 16), nullptr);
    EXPECT_EQ(qr7::SharedMemory::open(uniqueName("zero"), 0), nullptr);

    const std::string name = uniqueName("small");
    auto small = qr7::SharedMemory::open(name, 4096);
    ASSERT_NE(small, nullptr);
    // The name exists with 4096 bytes, so a view of 1048576 bytes can't be given.
    EXPECT_EQ(qr7::SharedMemory::open(name, 1 << 20), nullptr);
}

TEST(WindowsObjectNamespace, ATagMovesEveryNameAndTheDefaultKeepsThePlainNames)
{
    // The test can't go on without a tag in the environment, since it compares names with and
    // without one.
    const char* tag = std::getenv(qr7::kObjectNamespaceVariable);
    ASSERT_NE(tag, nullptr) << "test programs run in their own namespace";
    EXPECT_EQ(qr7::objectPath("mymemory"), "qr7-" + std::string(tag) + "-mymemory");
    const std::string name = uniqueName("ns");
    auto mine = qr7::SharedMemory::open(name, 64);
    ASSERT_NE(mine, nullptr);
    static_cast<uint8_t*>(mine->data())[0] = 42;

    // Copied because getenv() returns a pointer into the environment, which the _putenv_s calls
    // below change.
    const std::string saved = tag;
    _putenv_s(qr7::kObjectNamespaceVariable, "");
    EXPECT_EQ(qr7::objectPath("mymemory"), "mymemory");
    // The same name without the tag is another object: it's fresh and holds 0 while the tagged
    // block, still open, holds 42.
    auto plain = qr7::SharedMemory::open(name, 64);
    ASSERT_NE(plain, nullptr);
    EXPECT_TRUE(plain->fresh());
    EXPECT_EQ(static_cast<uint8_t*>(plain->data())[0], 0);
    // A tag with a space and an exclamation mark is refused at open, and the error names the
    // variable to correct.
    _putenv_s(qr7::kObjectNamespaceVariable, "bad tag!");
    std::string error;
    EXPECT_EQ(qr7::SharedMemory::open(name, 64, &error), nullptr);
    EXPECT_NE(error.find("QR7_NAMESPACE"), std::string::npos) << error;
    // Later tests in this process read the same variable, so the tag must be put back.
    _putenv_s(qr7::kObjectNamespaceVariable, saved.c_str());
}

// --- named mutexes ----------------------------------------------------------------------------

TEST(WindowsNamedMutex, HolderThatEndsWithoutReleasingLeavesItAbandonedOnce)
{
    const std::string name = uniqueName("mutex");
    // Opened before the helper starts, so the mutex outlives it. If the helper held the only
    // handle, the mutex would vanish with it and no abandoned state would be seen.
    auto mutex = qr7::NamedMutex::open(name);
    ASSERT_NE(mutex, nullptr);
    Helper holder("abandon " + name);
    ASSERT_EQ(holder.exitCode(), 0);
    EXPECT_EQ(mutex->wait(5000), qr7::WaitResult::Abandoned);
    // An abandoned wait still gives ownership, so it needs its release like any other; the next
    // wait then reports a plain Acquired.
    mutex->release();
    EXPECT_EQ(mutex->wait(5000), qr7::WaitResult::Acquired);
    mutex->release();
}

TEST(WindowsNamedMutex, ExcludesAnotherProcessAndBoundsTheWait)
{
    const std::string name = uniqueName("mutex");
    auto mutex = qr7::NamedMutex::open(name);
    ASSERT_NE(mutex, nullptr);
    NamedEvent held(name + ".held");
    NamedEvent go(name + ".go");
    Helper holder("hold " + name);
    // Without this the wait below could take the mutex before the helper has it.
    ASSERT_TRUE(held.waitSet());
    const ULONGLONG start = GetTickCount64();
    EXPECT_EQ(mutex->wait(200), qr7::WaitResult::Timeout);
    // 150 and not 200, because GetTickCount64 moves in coarse steps and may show a shorter time
    // than was waited.
    EXPECT_GE(GetTickCount64() - start, 150u);
    // The helper waits at most 30 seconds for this event, then releases the mutex and exits 0 only
    // if the event came.
    go.set();
    EXPECT_EQ(mutex->wait(static_cast<int>(kWaitMs)), qr7::WaitResult::Acquired);
    EXPECT_EQ(holder.exitCode(), 0);
    // The holding thread may take it again; two releases free it.
    EXPECT_EQ(mutex->wait(0), qr7::WaitResult::Acquired);
    mutex->release();
    mutex->release();
}

// --- named pipes ------------------------------------------------------------------------------

void message(uint8_t* out, int32_t index)
{
    // The index goes into the first 4 of the 20 bytes and the rest is zero, so a reader can check
    // order from the first field.
    std::memset(out, 0, 20);
    std::memcpy(out, &index, 4);
}

TEST(WindowsLocalPipe, OneServerPerNameAndNonBlockingAccept)
{
    const std::string name = uniqueName("pipe");
    EXPECT_EQ(qr7::pipePath(name), "\\\\.\\pipe\\" + qr7::objectPath(name));
    std::string error;
    auto server = qr7::PipeServer::create(name, &error);
    ASSERT_NE(server, nullptr) << error;
    EXPECT_EQ(qr7::PipeServer::create(name, &error), nullptr);
    // The refusal has to tell a name in use apart from other errors.
    EXPECT_NE(error.find("already"), std::string::npos) << error;

    const ULONGLONG start = GetTickCount64();
    EXPECT_EQ(server->tryAccept(), nullptr);
    // One second is far above what a call that doesn't wait needs, so a busy machine won't fail
    // the test.
    EXPECT_LT(GetTickCount64() - start, 1000u);
    EXPECT_EQ(server->accept(100), nullptr);

    EXPECT_EQ(qr7::pipeConnect(uniqueName("nobody")), nullptr);

    // Clients connect one after the other; each is accepted on its own instance.
    auto a = qr7::pipeConnect(name);
    ASSERT_NE(a, nullptr);
    auto ca = server->accept(5000);
    ASSERT_NE(ca, nullptr);
    auto b = qr7::pipeConnect(name);
    ASSERT_NE(b, nullptr);
    // The client is already connected, so even the call that doesn't wait finds it. The next one
    // returns null because both clients have been taken.
    auto cb = server->tryAccept();
    ASSERT_NE(cb, nullptr);
    EXPECT_EQ(server->tryAccept(), nullptr);

    // Both directions, in order.
    uint8_t out[20], in[20];
    message(out, 7);
    // Message 7 goes from server to the first client and 8 from the second client to server, so
    // mixed-up connections would show in the compare.
    EXPECT_EQ(ca->writeSome(out, 20), 20);
    ASSERT_TRUE(a->readAll(in, 20));
    EXPECT_EQ(std::memcmp(in, out, 20), 0);
    message(out, 8);
    ASSERT_TRUE(b->writeAll(out, 20));
    ASSERT_EQ(cb->readSomeFor(in, 20, 5000), 20);
    EXPECT_EQ(std::memcmp(in, out, 20), 0);

    // Nothing more to read: a bounded read times out.
    errno = 0;
    EXPECT_EQ(cb->readSomeFor(in, 20, 100), -1);
    EXPECT_EQ(errno, ETIMEDOUT);

    // A client leaves: its server end sees it gone, a write fails; the other stays.
    EXPECT_FALSE(ca->peerGone());
    a.reset();
    EXPECT_TRUE(ca->peerGone());
    EXPECT_EQ(ca->writeSome(out, 20), -1);
    EXPECT_FALSE(cb->peerGone());
    EXPECT_EQ(cb->writeSome(out, 20), 20);
    ASSERT_TRUE(b->readAll(in, 20));

    // The server goes: the name is free for another server.
    server.reset();
    EXPECT_NE(qr7::PipeServer::create(name), nullptr);
}

TEST(WindowsLocalPipe, NonBlockingWritesNeverWaitOnAReaderThatDoesNotRead)
{
    const std::string name = uniqueName("pipe");
    auto server = qr7::PipeServer::create(name);
    ASSERT_NE(server, nullptr);
    auto client = qr7::pipeConnect(name);
    ASSERT_NE(client, nullptr);
    auto connection = server->accept(5000);
    ASSERT_NE(connection, nullptr);

    // Whole messages until the buffer is full: each write stores all or part, then 0; none waits.
    uint8_t out[20];
    std::size_t stored = 0;
    int zeros = 0;
    const ULONGLONG start = GetTickCount64();
    // Nothing reads during the loop, so the buffer must fill. Three writes that store nothing end
    // it; the cap of 100000 messages, 2000000 bytes, stops it if that never happens.
    for (int i = 0; i < 100000 && zeros < 3; ++i) {
        message(out, i);
        const auto n = connection->writeSome(out, 20);
        ASSERT_GE(n, 0);
        if (n == 0) ++zeros;
        // Counts the bytes really stored, as the last write before the zeros may take only part of
        // its message.
        stored += static_cast<std::size_t>(n);
    }
    EXPECT_EQ(zeros, 3) << "the buffer never filled";
    EXPECT_LT(GetTickCount64() - start, 10000u);
    EXPECT_GT(stored, 0u);

    // The reader drains it and finds the bytes in order.
    std::vector<uint8_t> all(stored);
    ASSERT_TRUE(client->readAll(all.data(), all.size()));
    // Goes through whole messages only and leaves a cut one at the end unchecked. The message at
    // byte 40 must carry index 2; a gap or a repeat would shift all later ones.
    for (std::size_t i = 0; i + 20 <= stored; i += 20) {
        int32_t index = 0;
        std::memcpy(&index, &all[i], 4);
        ASSERT_EQ(index, static_cast<int32_t>(i / 20));
    }
}

TEST(WindowsLocalPipe, ClientProcessReadsWholeMessagesAndAnswers)
{
    const std::string name = uniqueName("pipe");
    // The server is created before the helper starts, because the helper tries to connect once and
    // exits 1 if it finds no pipe.
    auto server = qr7::PipeServer::create(name);
    ASSERT_NE(server, nullptr);
    Helper client("pipe-client " + name + " 50");
    ASSERT_TRUE(client.started());
    auto connection = server->accept(static_cast<int>(kWaitMs));
    ASSERT_NE(connection, nullptr);
    // The writes and the read of the answer may have to wait for the helper, so the connection is
    // made blocking first.
    ASSERT_TRUE(connection->setBlocking(true));
    for (int32_t i = 0; i < 50; ++i) {
        uint8_t out[20];
        message(out, i);
        ASSERT_TRUE(connection->writeAll(out, 20));
    }
    int32_t answer = 0;
    ASSERT_TRUE(connection->readAll(&answer, sizeof answer));
    // The helper checks that each index equals its own count and sends the total only after all
    // 50, so this answer also confirms the order.
    EXPECT_EQ(answer, 50);
    EXPECT_EQ(client.exitCode(), 0);
    // After the client process ended, the end of stream reads as 0 and the peer is gone.
    uint8_t in[4];
    // A closed stream gives 0, unlike a timeout, which gives -1.
    EXPECT_EQ(connection->readSome(in, sizeof in), 0);
    EXPECT_TRUE(connection->peerGone());
}

// --- security of the named objects -------------------------------------------------------------

// The process token's user, read here without the backend's help.
std::string tokenUserSid()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
    unsigned char buffer[512];
    DWORD size = 0;
    std::string result;
    LPSTR text = nullptr;
    if (GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size) &&
        ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text)) {
        result = text;
        LocalFree(text);
    }
    CloseHandle(token);
    return result;
}

std::string sidText(PSID sid)
{
    LPSTR text = nullptr;
    if (sid == nullptr || !ConvertSidToStringSidA(sid, &text)) return "none";
    std::string result = text;
    LocalFree(text);
    return result;
}

// "" when the object behind `handle` is owned by `user` and its protected list only allows
// `user` and SYSTEM in; otherwise what is wrong.
std::string onlyUserAndSystem(HANDLE handle, const std::string& user)
{
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return "no handle (" + std::to_string(GetLastError()) + ")";
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD read = GetSecurityInfo(handle, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                       &owner, nullptr, &dacl, nullptr, &descriptor);
    if (read != ERROR_SUCCESS) return "security unreadable (" + std::to_string(read) + ")";
    std::string wrong;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    GetSecurityDescriptorControl(descriptor, &control, &revision);
    if (sidText(owner) != user) wrong += " owner " + sidText(owner);
    if ((control & SE_DACL_PROTECTED) == 0) wrong += " list not protected";
    if (dacl == nullptr) {
        wrong += " no list (everyone allowed)";
    } else {
        bool sawUser = false, sawSystem = false;
        for (DWORD i = 0; i < dacl->AceCount; ++i) {
            void* ace = nullptr;
            GetAce(dacl, i, &ace);
            const auto* header = static_cast<ACE_HEADER*>(ace);
            if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) continue; // a deny entry takes nothing away from us
            const std::string trustee = sidText(&static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart);
            if (trustee == user) sawUser = true;
            else if (trustee == "S-1-5-18") sawSystem = true;
            else wrong += " allows " + trustee;
        }
        if (!sawUser) wrong += " the user not allowed";
        if (!sawSystem) wrong += " SYSTEM not allowed";
    }
    LocalFree(descriptor);
    return wrong;
}

TEST(WindowsObjectSecurity, EveryNamedObjectBelongsToTheUserAndLetsOnlyItAndSystemIn)
{
    const std::string user = tokenUserSid();
    ASSERT_FALSE(user.empty());
    const std::string block = uniqueName("sec-block"), mutex = uniqueName("sec-mutex"),
                      instance = uniqueName("sec-instance"), pipe = uniqueName("sec-pipe");
    auto mapping = qr7::SharedMemory::open(block, 100);
    auto named = qr7::NamedMutex::open(mutex);
    auto lock = qr7::SingleInstanceLock::acquire(instance);
    auto server = qr7::PipeServer::create(pipe);
    ASSERT_TRUE(mapping && named && lock && server);
    auto client = qr7::pipeConnect(pipe);
    ASSERT_NE(client, nullptr);
    auto accepted = server->accept(5000);
    ASSERT_NE(accepted, nullptr);
    // The second client meets the instance the server put up after the first was taken.
    auto second = qr7::pipeConnect(pipe);
    ASSERT_NE(second, nullptr);

    struct Case {
        const char* what;
        HANDLE handle;
        bool ours; // opened here for the check, closed after it
    } cases[] = {
        {"mapping", OpenFileMappingA(READ_CONTROL, FALSE, qr7::objectPath(block).c_str()), true},
        {"mutex", OpenMutexA(READ_CONTROL, FALSE, qr7::objectPath(mutex).c_str()), true},
        {"single-instance mutex", OpenMutexA(READ_CONTROL, FALSE, qr7::objectPath(instance + ".instance").c_str()), true},
        {"pipe-server mutex", OpenMutexA(READ_CONTROL, FALSE, qr7::objectPath(pipe + ".pipe-server").c_str()), true},
        {"pipe, first instance (server end)", reinterpret_cast<HANDLE>(static_cast<intptr_t>(accepted->fd())), false},
        {"pipe, first instance (client end)", reinterpret_cast<HANDLE>(static_cast<intptr_t>(client->fd())), false},
        {"pipe, later instance (client end)", reinterpret_cast<HANDLE>(static_cast<intptr_t>(second->fd())), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(onlyUserAndSystem(c.handle, user), "") << c.what;
        if (c.ours && c.handle != nullptr) CloseHandle(c.handle);
    }
}

// Pipe names are machine-wide: another user can put up "TouchPipe" before the controller does.
// A client must not read that pipe's messages as touches. (Wine runs every program as one user;
// the squatter's pipe here names another owner, which only an administrator could do on
// Windows, and which is what a client sees of another user's pipe. Windows also refuses our
// server's first instance while the squatter holds the name; wine does not.)
TEST(WindowsLocalPipe, ClientRefusesAPipeThatAnotherUserOwns)
{
    const std::string name = uniqueName("squatted");
    const std::string path = "\\\\.\\pipe\\" + qr7::objectPath(name);
    struct Case {
        const char* owner;
        const char* sid;
    } cases[] = {
        {"another user", "S-1-5-21-1111-2222-3333-1001"},
        {"the administrators", "S-1-5-32-544"},
    };
    for (const Case& c : cases) {
        const std::string sddl = std::string("O:") + c.sid + "D:(A;;GA;;;WD)";
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr));
        SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
        HANDLE squatter = CreateNamedPipeA(path.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                           PIPE_TYPE_BYTE | PIPE_NOWAIT, PIPE_UNLIMITED_INSTANCES, 1024, 1024, 0,
                                           &attributes);
        LocalFree(descriptor);
        ASSERT_NE(squatter, INVALID_HANDLE_VALUE) << c.owner;
        if (onlyUserAndSystem(squatter, c.sid).find("owner") != std::string::npos) {
            CloseHandle(squatter);
            GTEST_SKIP() << "this system did not give the pipe the owner " << c.sid;
        }

        std::string error;
        errno = 0;
        EXPECT_EQ(qr7::pipeConnect(name, &error), nullptr) << c.owner;
        EXPECT_EQ(errno, EACCES) << c.owner;
        EXPECT_NE(error.find("another user"), std::string::npos) << error;
        EXPECT_NE(error.find(c.sid), std::string::npos) << error;
        CloseHandle(squatter);
    }
    // Once the squatter has gone, the name is ours again.
    auto server = qr7::PipeServer::create(name);
    ASSERT_NE(server, nullptr);
    EXPECT_NE(qr7::pipeConnect(name), nullptr);
}

TEST(WindowsSingleInstance, OneHolderPerNameUntilItLetsGo)
{
    const std::string name = uniqueName("instance");
    auto first = qr7::SingleInstanceLock::acquire(name);
    ASSERT_NE(first, nullptr);
    // The refusal holds even within one process, while the first lock is alive.
    EXPECT_EQ(qr7::SingleInstanceLock::acquire(name), nullptr);
    first.reset();
    EXPECT_NE(qr7::SingleInstanceLock::acquire(name), nullptr);
}

TEST(WindowsProcess, LaunchesOnlyBareNamesFromTheOwnFolder)
{
    // This file exists in the own folder, but a name with a path is refused. The third name is
    // bare and fails because there's no such program.
    EXPECT_FALSE(qr7::launchDetached("..\\windows_test_helper.exe"));
    EXPECT_FALSE(qr7::launchDetached("C:/windows_test_helper.exe"));
    EXPECT_FALSE(qr7::launchDetached("missing-program.exe"));
    // A fixed name, since a helper started without arguments signals exactly this event. It's
    // created first so that the signal is kept even if the helper ends before the wait begins.
    NamedEvent launched("qr7test-launched");
    ASSERT_TRUE(qr7::launchDetached("windows_test_helper.exe"));
    EXPECT_TRUE(launched.waitSet());
    EXPECT_FALSE(qr7::ownExecutableDir().empty());
}

// Libraries of a system name planted in the program's folder and in the working folder (which
// users may write to) are never loaded: HID.DLL and SETUPAPI.DLL come from the system folder,
// and after loadLibrariesFromSystemFolderOnly() no bare name reaches either folder. Each case
// runs a copy of the helper in a folder of its own where copies of the helper itself stand in
// for the planted libraries (any loadable image will do); the bare loads show the plants would
// be taken otherwise.
TEST(WindowsProcess, LibrariesComeFromTheSystemFolderOnly)
{
    char temp[MAX_PATH];
    ASSERT_GT(GetTempPathA(MAX_PATH, temp), 0u);
    const std::string folder = std::string(temp) + uniqueName("planted");
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    const std::string program = folder + "\\helper.exe";
    const char* plants[] = {"HID.DLL", "SETUPAPI.DLL", "qr7test-plant.dll"};
    ASSERT_TRUE(CopyFileA(helperPath().c_str(), program.c_str(), FALSE));
    for (const char* plant : plants) ASSERT_TRUE(CopyFileA(helperPath().c_str(), (folder + "\\" + plant).c_str(), FALSE));

    struct Case {
        const char* arguments;
        int expected; // 10 system folder, 11 the planted copy, 12 not loaded
    } cases[] = {
        {"load-bare qr7test-plant.dll", 11},       // the plant is loadable by a bare name
        {"load-bare HID.DLL", 11},                 // and a bare HID.DLL would be the plant
        {"load-hid", 10},                          // the HID backend takes the system's
        {"load-restricted qr7test-plant.dll", 12}, // restricted: the folders are not searched
        {"load-restricted SETUPAPI.DLL", 10},
    };
    for (const Case& c : cases) {
        Helper helper(c.arguments, program, folder);
        ASSERT_TRUE(helper.started()) << c.arguments;
        EXPECT_EQ(helper.exitCode(), c.expected) << c.arguments;
    }
    DeleteFileA(program.c_str());
    for (const char* plant : plants) DeleteFileA((folder + "\\" + plant).c_str());
    EXPECT_TRUE(RemoveDirectoryA(folder.c_str()));
}

// Arguments reach the program one for one (blanks, quotes and backslashes as the runtime's
// parser reads them back, an empty one included, letters outside the ANSI code page as they
// were), in the caller's working folder.
TEST(WindowsProcess, ArgumentsAndTheWorkingFolderReachTheProgram)
{
    char cwd[MAX_PATH] = {};
    ASSERT_NE(GetCurrentDirectoryA(MAX_PATH, cwd), 0u);
    const std::string out = std::string(cwd) + "\\" + uniqueName("args") + ".txt";
    const std::vector<std::string> args{"--settings", "my settings.ini", "a\"b", "trail\\", "C:\\x y\\", "",
                                        "back\\\"slash", "C:\\Réglages Прибор\\QR7-64W.INI"};
    std::vector<std::string> all{"record", out};
    all.insert(all.end(), args.begin(), args.end());
    ASSERT_TRUE(qr7::launchDetached("windows_test_helper.exe", all));
    bool written = false;
    for (DWORD waited = 0; waited < kWaitMs && !written; waited += 20) {
        written = GetFileAttributesA(out.c_str()) != INVALID_FILE_ATTRIBUTES;
        if (!written) Sleep(20);
    }
    ASSERT_TRUE(written);
    std::string expected;
    for (const std::string& a : args) expected += "[" + a + "]\n";
    expected += std::string(cwd) + "\n";
    FILE* f = std::fopen(out.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::string got;
    char buffer[512];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) got.append(buffer, n);
    std::fclose(f);
    DeleteFileA(out.c_str());
    EXPECT_EQ(got, expected);
}

TEST(WindowsProcess, PriorityClassAndAffinity)
{
    // Changes the whole test process, so tests that run after this one in it are pinned too. Mask
    // 1 is bit 0, the first processor.
    qr7::raisePriorityAndPinToFirstCpu();
    DWORD_PTR process = 0, system = 0;
    ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &process, &system));
    EXPECT_EQ(process, 1u);
    EXPECT_EQ(GetPriorityClass(GetCurrentProcess()), static_cast<DWORD>(HIGH_PRIORITY_CLASS));
}

// The tick counts real milliseconds, against the standard library's steady clock read around it:
// the tick's interval lies inside the outer readings and holds the inner ones, give or take the
// tick's step (Windows moves it once per timer interrupt, up to 16 ms apart), however long the
// machine keeps the test from running in between.
TEST(WindowsClock, TickMovesWithSleep)
{
    using Steady = std::chrono::steady_clock;
    const auto between = [](Steady::time_point a, Steady::time_point b) {
        return static_cast<int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(b - a).count());
    };
    constexpr int64_t kTickStepMs = 16;
    qr7::Clock& clock = qr7::systemClock();
    const Steady::time_point outerStart = Steady::now();
    const uint32_t before = clock.tickMs();
    const Steady::time_point innerStart = Steady::now();
    clock.sleepMs(50);
    const Steady::time_point innerEnd = Steady::now();
    const int64_t elapsed = static_cast<uint32_t>(clock.tickMs() - before);
    const Steady::time_point outerEnd = Steady::now();
    EXPECT_GE(between(innerStart, innerEnd), 50 - kTickStepMs) << "the sleep";
    EXPECT_GE(elapsed, between(innerStart, innerEnd) - kTickStepMs);
    EXPECT_LE(elapsed, between(outerStart, outerEnd) + kTickStepMs);
    const int64_t ms = clock.msSinceMidnight();
    EXPECT_GE(ms, 0);
    EXPECT_LT(ms, 24LL * 3600 * 1000);
}

TEST(WindowsHid, EnumerationThroughTheRunTimeLibrariesAndRefusedPaths)
{
    // Whatever the machine has: every listed device has a path and its lengths.
    for (const qr7::HidDeviceInfo& d : qr7::systemHidBackend().enumerate()) EXPECT_FALSE(d.path.empty());
    EXPECT_EQ(qr7::systemHidBackend().open("\\\\?\\hid#missing#0", qr7::HidAccess::Read), nullptr);
}

TEST(WindowsDisplay, PrimaryDisplayHasASizeAndAnOrientation)
{
    // scripts/windows-test runs the tests on its virtual display: there is always one.
    const qr7::DisplayInfo info = qr7::primaryDisplay();
    ASSERT_TRUE(info.present);
    EXPECT_GT(info.width, 0);
    EXPECT_GT(info.height, 0);
    EXPECT_GE(info.orientation, 0);
    EXPECT_LE(info.orientation, 3);
}

// Files by UTF-8 name: the system sees the wide name the UTF-8 text stands for (a narrow call
// would take it in the ANSI code page, which has no Cyrillic letters), and a replacement swaps
// the whole file and leaves nothing beside it.
TEST(WindowsFile, UTF8NamesAreTheSystemsWideNamesAndAReplacementLeavesOnlyTheFile)
{
    wchar_t temp[MAX_PATH];
    ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
    const std::wstring folderW = std::wstring(temp) + L"qr7test \u0420\u0435\u0436\u0438\u043c \u00e9t\u00e9 " +
                                 std::to_wstring(GetCurrentProcessId());
    ASSERT_TRUE(CreateDirectoryW(folderW.c_str(), nullptr));
    const std::wstring nameW = L"R\u00e9glages \u041f\u0440\u0438\u0431\u043e\u0440.INI";
    // The same folder and name in UTF-8, as the command line hands them over.
    const auto utf8 = [](const std::wstring& w) {
        std::string s(WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, nullptr, 0, nullptr, nullptr), '\0');
        WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, s.data(), int(s.size()), nullptr, nullptr);
        s.pop_back();
        return s;
    };
    const std::string path = utf8(folderW) + "\\" + utf8(nameW);
    std::string error;
    ASSERT_TRUE(qr7::replaceFile(path, "EdgeGain=20\r\n", &error)) << error;
    ASSERT_TRUE(qr7::replaceFile(path, "EdgeGain=30\r\n", &error)) << error;
    std::vector<std::wstring> found;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((folderW + L"\\*").c_str(), &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    do {
        if (std::wstring(data.cFileName) != L"." && std::wstring(data.cFileName) != L"..") found.push_back(data.cFileName);
    } while (FindNextFileW(find, &data));
    FindClose(find);
    EXPECT_EQ(found, std::vector<std::wstring>{nameW});
    std::string bytes;
    EXPECT_TRUE(qr7::readWholeFile(path, &bytes, &error)) << error;
    EXPECT_EQ(bytes, "EdgeGain=30\r\n");
    std::FILE* f = qr7::openFile(path, "rb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_TRUE(std::filesystem::exists(qr7::filePath(path)));
    EXPECT_EQ(qr7::pathText(qr7::filePath(path).filename()), utf8(nameW));
    DeleteFileW((folderW + L"\\" + nameW).c_str());
    RemoveDirectoryW(folderW.c_str());
}

// The display monitors as Windows lists them (under wine: the one 1920 x 1080 virtual display
// of scripts/windows-test): each with its device name, place and size, the primary flagged,
// the virtual screen around them; the foil's monitor chosen by that name, and a name no
// monitor has gives the primary one and says so.
TEST(WindowsDisplay, MonitorsByNameWithTheirPlacesAndTheVirtualScreen)
{
    const qr7::DisplayLayout layout = qr7::displayLayout();
    ASSERT_TRUE(layout.present);
    ASSERT_FALSE(layout.monitors.empty());
    EXPECT_EQ(layout.width, GetSystemMetrics(SM_CXVIRTUALSCREEN));
    EXPECT_EQ(layout.height, GetSystemMetrics(SM_CYVIRTUALSCREEN));
    int primaries = 0;
    for (const qr7::MonitorInfo& m : layout.monitors) {
        EXPECT_EQ(m.name.rfind("\\\\.\\DISPLAY", 0), 0u) << m.name;
        EXPECT_GT(m.width, 0);
        EXPECT_GT(m.height, 0);
        EXPECT_GE(m.widthMm, 0);
        if (m.primary) {
            ++primaries;
            // The primary monitor's top-left corner is the origin of Windows' desktop.
            EXPECT_EQ(m.x, 0);
            EXPECT_EQ(m.y, 0);
            EXPECT_EQ(m.width, GetSystemMetrics(SM_CXSCREEN));
            EXPECT_EQ(m.height, GetSystemMetrics(SM_CYSCREEN));
        }
    }
    EXPECT_EQ(primaries, 1);

    const qr7::MonitorInfo& last = layout.monitors.back();
    const qr7::DisplayInfo chosen = qr7::chooseMonitor(layout, last.name);
    EXPECT_FALSE(chosen.nameMissing);
    EXPECT_EQ(chosen.name, last.name);
    EXPECT_EQ(chosen.x, last.x);
    EXPECT_EQ(chosen.width, last.width);
    EXPECT_EQ(chosen.desktopWidth, layout.width);
    const qr7::DisplayInfo missing = qr7::chooseMonitor(layout, "\\\\.\\DISPLAY99");
    EXPECT_TRUE(missing.nameMissing);
    EXPECT_EQ(missing.name, qr7::primaryDisplay().name);

    // The controller's source of the layout gives the same monitors.
    const qr7::DisplayLayout again = qr7::openDisplayLayoutSource()->layout();
    ASSERT_EQ(again.monitors.size(), layout.monitors.size());
    EXPECT_EQ(again.monitors[0].name, layout.monitors[0].name);
}

} // namespace
