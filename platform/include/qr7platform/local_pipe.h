// Local pipes by name: Unix domain stream sockets at <runtime dir>/<name>, where the runtime dir
// is the user's object folder (object_namespace.h). No operation here ever raises SIGPIPE.
#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <sys/types.h>

namespace qr7 {

// The runtime dir, created when missing; empty with a reason in *error when it is unusable.
std::string pipeRuntimeDir(std::string* error = nullptr);
// <runtime dir>/<name>, or empty when the runtime dir is unusable.
std::string pipePath(const std::string& name, std::string* error = nullptr);

// One end of a connected pipe. Owns its descriptor.
class PipeConnection {
public:
    explicit PipeConnection(int fd) : fd_(fd) {}
    ~PipeConnection();
    PipeConnection(const PipeConnection&) = delete;
    PipeConnection& operator=(const PipeConnection&) = delete;

    int fd() const { return fd_; }
    // Gives up ownership of the descriptor (the caller closes it).
    int release();

    // Non-blocking write: bytes stored (0 when the peer's buffer is full), -1 when the peer
    // has gone or another error happened.
    ssize_t writeSome(const void* data, std::size_t size);
    // Blocking: true when every byte was written.
    bool writeAll(const void* data, std::size_t size);
    // Blocking read of up to size bytes: bytes read, 0 at end of stream, -1 on error.
    ssize_t readSome(void* data, std::size_t size);
    // Blocking read of exactly size bytes: false at end of stream or error.
    bool readAll(void* data, std::size_t size);
    // Blocking read that gives up after timeoutMs: bytes read, 0 at end, -1 on error or time-out.
    ssize_t readSomeFor(void* data, std::size_t size, int timeoutMs);
    // True when the peer has closed its end (checked without blocking or consuming data).
    bool peerGone() const;
    // Puts the descriptor in blocking or non-blocking mode, for a holder that reads or writes it
    // directly (accepted connections start non-blocking). False on failure.
    bool setBlocking(bool blocking);

private:
    int fd_;
};

// The server side of a pipe name: a listening socket. Creating it replaces a stale socket file
// left by a crashed server; it fails when a live server already listens on the name, without
// disturbing that server.
class PipeServer {
public:
    static std::unique_ptr<PipeServer> create(const std::string& name, std::string* error = nullptr);
    ~PipeServer();
    PipeServer(const PipeServer&) = delete;
    PipeServer& operator=(const PipeServer&) = delete;

    // One non-blocking attempt to take a waiting client; nullptr when none is waiting.
    std::unique_ptr<PipeConnection> tryAccept();
    // Waits for a client, at most timeoutMs (negative: forever); nullptr on time-out or error.
    std::unique_ptr<PipeConnection> accept(int timeoutMs);
    const std::string& path() const { return path_; }

private:
    PipeServer(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    int fd_;
    std::string path_;
    // An exclusive lock on <path>.pipelock held for the server's life: it tells a live server from
    // a stale socket file without connecting to it (a probe would look like a client).
    int lockFd_ = -1;
    // The socket file this server bound and the process that bound it, so that it only ever
    // removes its own file, and a forked child's copy never removes it.
    unsigned long long fileDev_ = 0;
    unsigned long long fileIno_ = 0;
    pid_t ownerPid_ = 0;
};

// Connects to an existing pipe; nullptr when no server listens on the name.
std::unique_ptr<PipeConnection> pipeConnect(const std::string& name, std::string* error = nullptr);

} // namespace qr7
