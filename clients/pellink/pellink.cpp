// The pipe bridge library: the product writes into "testpipe", the application reads the same
// 20-byte messages from the reading end of the library's own application pipe "thepipe".
#include "pellink.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <mutex>

#include <qr7platform/local_pipe.h>

namespace {
constexpr std::size_t kMessageSize = 20;

// The log of the latest start. Applications may start engines on several threads at once, so
// the stream is only touched under logMutex, and an engine closes only the stream it opened
// (a later start has replaced an earlier one's: that one's lines go to the newer log), never a
// stream twice.
std::mutex logMutex;
std::FILE* logStream = nullptr;
unsigned logNumber = 0;  // of the latest start's log
// The application pipe's two ends live until the process ends: the application keeps reading
// its end, and the relay's end stays open so that it sees silence, not an end of data. Set up
// once, by the first start that gets there (setUpMutex).
std::mutex setUpMutex;
std::unique_ptr<qr7::PipeConnection> applicationEnd;
std::unique_ptr<qr7::PipeConnection> writerEnd;
std::atomic<int> handle{-1};
std::atomic<bool> pipeReady{false};

void logText(const char* text)
{
    std::lock_guard<std::mutex> lock(logMutex);
    if (logStream != nullptr) std::fputs(text, logStream);
}

void logErrorCode(const char* format, int code)
{
    std::lock_guard<std::mutex> lock(logMutex);
    if (logStream != nullptr) std::fprintf(logStream, format, code);
}

void flushLog()
{
    std::lock_guard<std::mutex> lock(logMutex);
    if (logStream != nullptr) std::fflush(logStream);
}

// Opens a new log in place of the current one; returns its number, for closeLog.
unsigned openLog()
{
    std::lock_guard<std::mutex> lock(logMutex);
    if (logStream != nullptr) std::fclose(logStream);
    logStream = std::fopen("DVRDebug.log", "w+");
    return ++logNumber;
}

// Closes log number `mine`, unless a later start has replaced it already.
void closeLog(unsigned mine)
{
    std::lock_guard<std::mutex> lock(logMutex);
    if (logNumber != mine || logStream == nullptr) return;
    std::fclose(logStream);
    logStream = nullptr;
}

// Creates "thepipe", connects to it as the writer and keeps the accepted end for the
// application. The listening name is given up once connected, so another process can set up
// its own application pipe under the same name.
int setUpApplicationPipe()
{
    std::unique_ptr<qr7::PipeServer> server = qr7::PipeServer::create("thepipe");
    if (!server) {
        logText("Could not create the pipe\n");
        return -1;
    }
    std::unique_ptr<qr7::PipeConnection> writer = qr7::pipeConnect("thepipe");
    if (!writer) {
        logErrorCode("Cannot Create Pipe from DLL to Client Application. Error Code: %d\n", errno);
        return -1;
    }
    logText("\nWelcome to Norvane SDK for Dovrel\n");
    logText("DLL -> Client: DLL -> Client setup done successfully\n");
    logText("DLL -> Client: Waiting for the Client application to get connected to DLL...\n");
    // The writer is already connected, so this completes at once; the bound is only a guard.
    std::unique_ptr<qr7::PipeConnection> reader = server->accept(2000);
    // The application reads its end directly and expects a read to wait for data.
    if (!reader || !reader->setBlocking(true)) {
        logText("Could not create the pipe\n");
        return -1;
    }
    logText("\nDLL -> Client: DLL -> Client connection done successfully");
    writerEnd = std::move(writer);
    applicationEnd = std::move(reader);
    handle.store(applicationEnd->fd(), std::memory_order_relaxed);
    // Published after the handle, so a caller that sees ready also sees the handle.
    pipeReady.store(true, std::memory_order_release);
    return 0;
}

const char* relay(qr7::PipeConnection& product)
{
    unsigned char message[kMessageSize];
    for (;;) {
        // A short read is completed to a whole message, so messages are never split or merged.
        if (!product.readAll(message, sizeof message)) return "ReadFile failed -- probably EOF\n";
        if (!writerEnd->writeAll(message, sizeof message)) return "WriteFile failed\n";
    }
}
} // namespace

extern "C" int startSDKEngine(void)
{
    const unsigned log = openLog();

    bool ready;
    {
        std::lock_guard<std::mutex> once(setUpMutex);
        ready = pipeReady.load(std::memory_order_acquire) || setUpApplicationPipe() == 0;
    }
    if (!ready) {
        flushLog();
        closeLog(log);
        return -1;
    }

    std::unique_ptr<qr7::PipeServer> productPipe = qr7::PipeServer::create("testpipe");
    if (!productPipe) {
        logText("Could not create the pipe\n");
        flushLog();
        closeLog(log);
        return 1;
    }
    logText("\nDVR -> DLL: Setup done successfully in DLL");
    logText("\nDVR -> DLL: Waiting for DLL to get connected to DVR");
    flushLog();
    std::unique_ptr<qr7::PipeConnection> product = productPipe->accept(-1);
    // One product connection per engine: the name is free again for another process.
    productPipe.reset();
    const char* closing = "ReadFile failed -- probably EOF\n";
    if (product) {
        logText("\nDVR -> DLL: DVR -> DLL connection done successfully");
        flushLog();
        closing = relay(*product);
    }
    logText(closing);
    flushLog();
    product.reset();
    closeLog(log);
    return 0;
}

extern "C" bool isPipeReady(void)
{
    return pipeReady.load(std::memory_order_acquire);
}

extern "C" int getHandle(void)
{
    if (!pipeReady.load(std::memory_order_acquire)) return -1;
    return handle.load(std::memory_order_relaxed);
}
