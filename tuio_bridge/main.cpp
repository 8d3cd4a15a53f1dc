// QR7Tuio: publishes the controller's two fingers from the shared touch block as TUIO cursors
// over UDP, until the controller writes its closing marker.
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include <qr7platform/clock.h>
#include <qr7platform/console.h>
#include <qr7platform/named_mutex.h>
#include <qr7platform/shared_memory.h>

#include "BridgeArgs.h"
#include "SharedBlockReader.h"
#include "TuioBridge.h"
#include "TuioServer.h"
#include "UdpSender.h"

int main(int argc, char** argv)
{
    std::unique_ptr<qr7::NamedMutex> mutex = qr7::NamedMutex::open("mymutex");
    if (!mutex) return 1;

    errno = 0;
    std::unique_ptr<qr7::SharedMemory> block = qr7::SharedMemory::open("mymemory", qr7tuio::kBlockSize);
    if (!block) {
        const int code = errno;
        std::printf("Could not create file mapping object (%d).\n", code);
        std::printf("Could not map view of file (%d).\n", code);
        return 1;
    }

    const qr7tuio::BridgeArgs args = qr7tuio::parseBridgeArgs(argc, argv);
    auto sender = std::make_unique<TUIO::UdpSender>(args.host, args.port);
    auto server = std::make_unique<TUIO::TuioServer>(*sender);
    std::ofstream log;
    if (args.fromArgument && args.logFlag == 1) {
        log.open("../Log/DataLog.txt", std::ios::out | std::ios::trunc);
        if (log) {
            log << "The Number of argumets received = " << argc << '\n'
                << "Host Details = " << args.host << '\n'
                << "Port Details = " << args.port << '\n';
            log.flush();
        }
    }
    qr7::titleAndHideConsole("QR7Tuio");

    qr7::Clock& clock = qr7::systemClock();
    qr7tuio::SharedBlockReader reader(*block, *mutex);
    qr7tuio::TuioBridge bridge(*server, clock, log.is_open() ? &log : nullptr);
    int status = 0;
    for (;;) {
        // Another process of the user may cut the block short; reading it then would end this
        // program with a bus error, so it ends with a message instead.
        std::string error;
        if (!block->intact(&error)) {
            std::fprintf(stderr, "QR7Tuio: %s\n", error.c_str());
            status = 1;
            break;
        }
        qr7tuio::BlockSnapshot snapshot;
        if (!reader.read(&snapshot)) {
            clock.sleepMs(1); // a broken lock must not turn into a hot spin
            continue;
        }
        if (!bridge.poll(snapshot)) break;
    }

    block.reset();
    if (log.is_open()) log.close();
    mutex.reset();
    server.reset(); // sends the end bundles
    sender.reset();
    return status;
}
