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
#include <qr7platform/process.h>
#include <qr7platform/shared_memory.h>

#include "BridgeArgs.h"
#include "SharedBlockReader.h"
#include "TuioBridge.h"
#include "TuioServer.h"
#include "UdpSender.h"
#include "qr7_version.h"

namespace {

const char* kUsage =
    "Usage: QR7Tuio [HOST,PORT,FLAG]\n"
    "Sends the controller's two fingers from its shared touch block as TUIO 1.1 cursors\n"
    "(/tuio/2Dcur) over UDP, until the controller ends. The controller writes the block only\n"
    "while its mode leaves touch mode (Win7Touch=0 in QR7-64W.INI): in touch mode, the\n"
    "default, the bridge sends empty bundles and says so after 10 s.\n"
    "\n"
    "  HOST,PORT,FLAG  one word: the host (name or address, default 127.0.0.1), the UDP port\n"
    "                  (default 3333) and 1 to log new cursors to ../Log/DataLog.txt; with\n"
    "                  no word or more than one, the defaults\n"
    "  --help          this text\n"
    "  --version       the suite's version\n";

} // namespace

int main(int argc, char** argv)
{
    qr7::loadLibrariesFromSystemFolderOnly();
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (a == "--version") {
            std::printf("QR7Tuio %s\n", QR7_VERSION);
            return 0;
        }
    }
    // Without the lock or the block there is nothing to read: say why and end with an error
    // (the object folder refused, for one).
    std::string error;
    std::unique_ptr<qr7::NamedMutex> mutex = qr7::NamedMutex::open("mymutex", &error);
    if (!mutex) {
        std::fprintf(stderr, "QR7Tuio: %s\n", error.c_str());
        return 1;
    }

    errno = 0;
    std::unique_ptr<qr7::SharedMemory> block = qr7::SharedMemory::open("mymemory", qr7tuio::kBlockSize, &error);
    if (!block) {
        const int code = errno;
        std::printf("Could not create file mapping object (%d).\n", code);
        std::printf("Could not map view of file (%d).\n", code);
        std::fprintf(stderr, "QR7Tuio: %s\n", error.c_str());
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
    qr7tuio::QuietBlockNotice quiet;
    int status = 0;
    for (;;) {
        // Another process of the user may cut the block short; reading it then would end this
        // program with a bus error, so it ends with a message instead.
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
        if (quiet.update(snapshot, clock.tickMs())) std::fprintf(stderr, "%s\n", qr7tuio::QuietBlockNotice::kText);
        if (!bridge.poll(snapshot)) break;
    }

    block.reset();
    if (log.is_open()) log.close();
    mutex.reset();
    server.reset(); // sends the end bundles
    sender.reset();
    return status;
}
