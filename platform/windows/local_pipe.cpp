// Local pipes on Windows named pipes, \\.\pipe\<name>, byte streams in both directions.
//
// A server keeps one listening instance of its name at all times. Instances are made in
// non-waiting mode (PIPE_NOWAIT): a connect attempt returns at once, which gives the
// non-blocking accept, and an accepted connection starts non-blocking as on the other
// platforms; setBlocking switches between the waiting and non-waiting modes. A client end is
// opened as a plain file and starts blocking.
//
// Pipe names are machine-wide, not per session: every instance a server creates is owned by
// its user and lets only that user and SYSTEM in (win_object.h), so another user of the machine
// can neither read it nor add an instance to it. A client opens with identification-only
// impersonation and refuses a pipe that another user owns: a pipe put up first under the same
// name by someone else never receives the client's requests or hands it forged messages.
#include "win_object.h"

#include <qr7platform/local_pipe.h>
#include <qr7platform/object_namespace.h>

#include <algorithm>
#include <cerrno>

namespace qr7 {
namespace {

constexpr DWORD kBufferSize = 64 * 1024;
constexpr ULONGLONG kConnectWaitMs = 5000;
const char* const kPipePrefix = "\\\\.\\pipe\\";

HANDLE handleOf(int fd) { return win::intToHandle(fd); }

bool validHandle(int fd) { return fd != -1 && fd != 0; }

bool isGoneError(DWORD code)
{
    return code == ERROR_BROKEN_PIPE || code == ERROR_PIPE_NOT_CONNECTED || code == ERROR_NO_DATA ||
           code == ERROR_INVALID_HANDLE;
}

void setErrno(DWORD code)
{
    switch (code) {
    case ERROR_FILE_NOT_FOUND: errno = ENOENT; break;
    case ERROR_PIPE_BUSY: errno = EBUSY; break;
    case ERROR_ACCESS_DENIED: errno = EACCES; break;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
    case ERROR_PIPE_NOT_CONNECTED: errno = EPIPE; break;
    default: errno = EIO; break;
    }
}

bool nonWaiting(HANDLE h)
{
    DWORD state = 0;
    if (!GetNamedPipeHandleStateA(h, &state, nullptr, nullptr, nullptr, nullptr, 0)) return false;
    return (state & PIPE_NOWAIT) != 0;
}

bool setMode(HANDLE h, bool blocking)
{
    DWORD mode = PIPE_READMODE_BYTE | (blocking ? PIPE_WAIT : PIPE_NOWAIT);
    return SetNamedPipeHandleState(h, &mode, nullptr, nullptr) != 0;
}

// Bytes waiting to be read: > 0 some, 0 none yet, -1 end of stream (the peer has gone and
// everything it sent was read), -2 another error.
long long available(HANDLE h)
{
    DWORD avail = 0;
    if (PeekNamedPipe(h, nullptr, 0, nullptr, &avail, nullptr)) return avail;
    const DWORD code = GetLastError();
    setErrno(code);
    return isGoneError(code) ? -1 : -2;
}

// Waits until data or the end of the stream can be read, polling the pipe, at most timeoutMs
// (negative: without end). 1: readable, 0: time-out, -1 error.
int waitReadable(HANDLE h, int timeoutMs)
{
    const ULONGLONG start = GetTickCount64();
    for (;;) {
        const long long n = available(h);
        if (n != 0) return n == -2 ? -1 : 1;
        if (timeoutMs >= 0 && GetTickCount64() - start >= static_cast<ULONGLONG>(timeoutMs)) return 0;
        Sleep(1);
    }
}

// One ReadFile of at most size bytes that will not wait (data is known to be there) or that
// may wait (a blocking handle): bytes read, 0 at end of stream, -1 on error.
ssize_t readOnce(HANDLE h, void* data, std::size_t size)
{
    DWORD got = 0;
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size, 0x7FFFFFFF));
    if (ReadFile(h, data, want, &got, nullptr)) return static_cast<ssize_t>(got);
    const DWORD code = GetLastError();
    if (code == ERROR_MORE_DATA) return static_cast<ssize_t>(got);
    setErrno(code);
    if (code == ERROR_BROKEN_PIPE || code == ERROR_PIPE_NOT_CONNECTED) return 0;
    return -1;
}

HANDLE createInstance(const std::string& path, bool first)
{
    SECURITY_ATTRIBUTES* security = win::ownUserOnly(nullptr);
    if (security == nullptr) return INVALID_HANDLE_VALUE;
    return CreateNamedPipeA(path.c_str(), PIPE_ACCESS_DUPLEX | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0),
                            PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_NOWAIT | PIPE_REJECT_REMOTE_CLIENTS,
                            PIPE_UNLIMITED_INSTANCES, kBufferSize, kBufferSize, 0, security);
}

} // namespace

std::string pipeRuntimeDir(std::string*)
{
    return "\\\\.\\pipe";
}

std::string pipePath(const std::string& name, std::string* error)
{
    const std::string objectName = objectPath(name, error);
    if (objectName.empty()) return {};
    return kPipePrefix + objectName;
}

// --- PipeConnection ---------------------------------------------------------------------------

PipeConnection::~PipeConnection()
{
    if (validHandle(fd_)) CloseHandle(handleOf(fd_));
}

// A non-waiting write stores what fits in the pipe's buffer and returns at once. A blocking
// handle is switched to non-waiting mode for the one write.
ssize_t PipeConnection::writeSome(const void* data, std::size_t size)
{
    if (size == 0) return 0;
    HANDLE h = handleOf(fd_);
    const bool switched = !nonWaiting(h) && setMode(h, false);
    DWORD written = 0;
    const BOOL ok = WriteFile(h, data, static_cast<DWORD>(std::min<std::size_t>(size, 0x7FFFFFFF)), &written, nullptr);
    const DWORD code = GetLastError();
    if (switched) setMode(h, true);
    if (ok) return static_cast<ssize_t>(written);
    setErrno(code);
    return -1;
}

bool PipeConnection::writeAll(const void* data, std::size_t size)
{
    HANDLE h = handleOf(fd_);
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        DWORD written = 0;
        if (!WriteFile(h, p, static_cast<DWORD>(std::min<std::size_t>(size, 0x7FFFFFFF)), &written, nullptr)) {
            setErrno(GetLastError());
            return false;
        }
        if (written == 0) {
            Sleep(1); // a non-waiting handle with a full buffer: the reader makes room
            continue;
        }
        p += written;
        size -= written;
    }
    return true;
}

ssize_t PipeConnection::readSome(void* data, std::size_t size)
{
    HANDLE h = handleOf(fd_);
    if (size == 0) return 0;
    if (!nonWaiting(h)) return readOnce(h, data, size);
    if (waitReadable(h, -1) < 0) return -1;
    return readOnce(h, data, size);
}

ssize_t PipeConnection::readSomeFor(void* data, std::size_t size, int timeoutMs)
{
    HANDLE h = handleOf(fd_);
    const int r = waitReadable(h, timeoutMs < 0 ? 0 : timeoutMs);
    if (r < 0) return -1;
    if (r == 0) {
        errno = ETIMEDOUT;
        return -1;
    }
    const long long n = available(h);
    if (n < 0) return n == -1 ? 0 : -1;
    return readOnce(h, data, std::min<std::size_t>(size, static_cast<std::size_t>(n)));
}

bool PipeConnection::peerGone() const
{
    DWORD avail = 0;
    if (PeekNamedPipe(handleOf(fd_), nullptr, 0, nullptr, &avail, nullptr)) return false;
    return true;
}

bool PipeConnection::setBlocking(bool blocking)
{
    return setMode(handleOf(fd_), blocking);
}

// --- PipeServer -------------------------------------------------------------------------------

std::unique_ptr<PipeServer> PipeServer::create(const std::string& name, std::string* error)
{
    const std::string path = pipePath(name, error);
    if (path.empty()) return nullptr;
    // A named mutex held for the server's life tells a live server from none without
    // connecting to it (a probe would look like a client); the system drops it with a crashed
    // server. The first instance then claims the pipe name itself (not every system enforces
    // that, hence the mutex).
    SECURITY_ATTRIBUTES* security = win::ownUserOnly(error);
    if (security == nullptr) return nullptr;
    HANDLE claim = CreateMutexA(security, FALSE, objectPath(name + ".pipe-server").c_str());
    const DWORD claimed = GetLastError();
    if (claim == nullptr || claimed == ERROR_ALREADY_EXISTS) {
        if (claim != nullptr) CloseHandle(claim);
        setErrno(ERROR_ACCESS_DENIED);
        win::fail(error, claim != nullptr ? "a server already listens on pipe '" + path + "'"
                                          : "can't lock pipe '" + path + "'", claimed);
        return nullptr;
    }
    HANDLE h = createInstance(path, true);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        CloseHandle(claim);
        setErrno(code);
        win::fail(error, code == ERROR_ACCESS_DENIED ? "a server already listens on pipe '" + path + "'"
                                                     : "can't create pipe '" + path + "'", code);
        return nullptr;
    }
    std::unique_ptr<PipeServer> server(new PipeServer(win::handleToInt(h), path));
    server->lockFd_ = win::handleToInt(claim);
    return server;
}

PipeServer::~PipeServer()
{
    if (validHandle(fd_)) CloseHandle(handleOf(fd_));
    if (validHandle(lockFd_)) CloseHandle(handleOf(lockFd_));
}

std::unique_ptr<PipeConnection> PipeServer::tryAccept()
{
    if (!validHandle(fd_)) {
        // The last replacement instance could not be made; try again now.
        HANDLE h = createInstance(path_, false);
        if (h == INVALID_HANDLE_VALUE) {
            setErrno(GetLastError());
            return nullptr;
        }
        fd_ = win::handleToInt(h);
    }
    HANDLE listening = handleOf(fd_);
    if (ConnectNamedPipe(listening, nullptr)) {
        // Non-waiting mode does not complete a connection here; a true result means the same.
    } else {
        const DWORD code = GetLastError();
        if (code == ERROR_PIPE_LISTENING) {
            errno = EAGAIN;
            return nullptr;
        }
        // ERROR_PIPE_CONNECTED: a client is there. ERROR_NO_DATA: a client came and has
        // already closed its end; it is handed out all the same, as a connection whose peer
        // has gone, which the holder drops.
        if (code != ERROR_PIPE_CONNECTED && code != ERROR_NO_DATA) {
            setErrno(code);
            return nullptr;
        }
    }
    // A fresh instance keeps the name listening for the next client.
    HANDLE next = createInstance(path_, false);
    fd_ = next == INVALID_HANDLE_VALUE ? -1 : win::handleToInt(next);
    return std::make_unique<PipeConnection>(win::handleToInt(listening));
}

std::unique_ptr<PipeConnection> PipeServer::accept(int timeoutMs)
{
    const ULONGLONG start = GetTickCount64();
    for (;;) {
        if (auto connection = tryAccept()) return connection;
        if (errno != EAGAIN) return nullptr;
        if (timeoutMs >= 0 && GetTickCount64() - start >= static_cast<ULONGLONG>(timeoutMs)) return nullptr;
        Sleep(2);
    }
}

// --- client -----------------------------------------------------------------------------------

std::unique_ptr<PipeConnection> pipeConnect(const std::string& name, std::string* error)
{
    const std::string path = pipePath(name, error);
    if (path.empty()) return nullptr;
    // The server keeps one free instance; a client that finds it taken by another client waits
    // (bounded) until the server has accepted that one and put up the next, as a connect waits
    // for room in a full backlog.
    const ULONGLONG start = GetTickCount64();
    for (;;) {
        // The server may identify this client but never act as it.
        HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                               SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            std::string owner;
            if (win::ownedByCurrentUser(h, &owner)) return std::make_unique<PipeConnection>(win::handleToInt(h));
            CloseHandle(h);
            errno = EACCES;
            win::fail(error, "pipe '" + path + "' is served by another user (owner " + owner + "), not by " +
                                 win::currentUserSid() + ": refused");
            return nullptr;
        }
        const DWORD code = GetLastError();
        if (code == ERROR_PIPE_BUSY && GetTickCount64() - start < kConnectWaitMs) {
            if (!WaitNamedPipeA(path.c_str(), 50)) Sleep(1);
            continue;
        }
        setErrno(code);
        win::fail(error, "can't connect to pipe '" + path + "'", code);
        return nullptr;
    }
}

} // namespace qr7
