// The touch-pipe client library: one blocking call that connects to the controller's pipe.
#include "brevix.h"

#include <cstddef>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include <qr7platform/clock.h>
#include <qr7platform/local_pipe.h>
#include <qr7platform/log.h>

#include "wire/TouchWire.h"

// The message struct of the public header is the controller's pipe message, byte for byte.
static_assert(sizeof(BrevixTouchMessage) == qr7out::kPipeMessageSize, "pipe message size");
static_assert(offsetof(BrevixTouchMessage, frameCounter) == qr7out::kPipeCount, "count");
static_assert(offsetof(BrevixTouchMessage, status) == qr7out::kPipeStatus, "status");
static_assert(offsetof(BrevixTouchMessage, x) == qr7out::kPipeX, "x");
static_assert(offsetof(BrevixTouchMessage, y) == qr7out::kPipeY, "y");
static_assert(offsetof(BrevixTouchMessage, finger) == qr7out::kPipeFinger, "finger");

namespace {
// Process-wide library state: the log of the latest call and whether the connecting line has
// been written in this process. Applications may call getHandle from several threads at once,
// so the state is only touched under logMutex (else two calls would close one stream twice).
std::mutex logMutex;
std::FILE* logStream = nullptr;
bool firstAttempt = true;
bool refusalSaid = false;  // the refused object folder, on standard error

// Pause between attempts while the controller is absent, so a waiting application does not
// keep a processor busy.
constexpr uint32_t kRetryPauseMs = 5;

// Callers hold logMutex.
void logLine(const char* text)
{
    if (logStream == nullptr) return;
    std::fputs(text, logStream);
    std::fflush(logStream);
}
} // namespace

extern "C" int getHandle(void)
{
    {
        std::lock_guard<std::mutex> lock(logMutex);
        if (logStream != nullptr) std::fclose(logStream);
        logStream = std::fopen("QR7Debug.log", "w+");
        logLine("\nWelcome to Norvane SDK for Brevix QR7 driver\n");
    }

    bool refusalLogged = false;
    for (;;) {
        std::unique_ptr<qr7::PipeConnection> connection = qr7::pipeConnect("TouchPipe");
        // A refused object folder (another user made it first) is no pause of the controller's:
        // it is said, in this call's log and once per process on standard error, and the call
        // goes on waiting, as the folder may be freed or the user's runtime folder appear.
        std::string refusal;
        if (!connection) qr7::pipePath("TouchPipe", &refusal);
        {
            std::lock_guard<std::mutex> lock(logMutex);
            if (firstAttempt) {
                logLine("\nConnecting To Brevix QR7 driver.........\n");
                firstAttempt = false;
            }
            if (connection) {
                logLine("\nConnection Successfull...............\n");
                return connection->release();
            }
            if (!refusal.empty() && !refusalLogged) {
                logLine(("\nCannot reach the controller's pipe: " + refusal + "\n").c_str());
                refusalLogged = true;
                if (!refusalSaid) qr7::logError("brevix: " + refusal + "; still waiting for the controller");
                refusalSaid = true;
            }
        }
        qr7::systemClock().sleepMs(kRetryPauseMs);
    }
}
