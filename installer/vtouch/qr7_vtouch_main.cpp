// qr7-vtouch: the virtual HID touch device on Linux. Creates the device the controller writes
// its touch reports to (through /dev/uhid) and the touch screen the desktop reads (through
// /dev/uinput), tells the service manager when both exist, and turns every report into touch
// input until SIGTERM, SIGINT or SIGHUP; then lifts every contact and removes both devices.
// When the seat's active session changes, the HID device is made again, so that a descriptor
// opened in the session that left writes nothing any more; the active user's controller finds
// the new device.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <string>
#include <sys/signalfd.h>
#include <unistd.h>
#include <vector>

#include "SeatWatch.h"
#include "SystemdNotify.h"
#include "TouchTranslator.h"
#include "UhidDevice.h"
#include "UinputTouchScreen.h"
#include "VtouchDescriptor.h"
#include "VtouchService.h"

#include "qr7_version.h"

namespace {

bool g_quiet = false;

// Progress text for standard error, silenced by g_quiet. It is also handed to VtouchService as its
// callback, so --quiet hides the drop messages as well.
void say(const std::string& line)
{
    if (!g_quiet) std::fprintf(stderr, "qr7-vtouch: %s\n", line.c_str());
}

// Prints even under --quiet. The error number is passed in rather than read from errno here, so
// callers hand over the value that belongs to the failed step.
void fail(const std::string& what, int error)
{
    std::fprintf(stderr, "qr7-vtouch: %s: %s\n", what.c_str(), std::strerror(error));
}

const char* kUsage =
    "Usage: qr7-vtouch [--uhid PATH] [--uinput PATH] [--size WIDTHxHEIGHT] [--seat-file PATH] [--quiet]\n"
    "The virtual touch device: takes the controller's touch reports on a HID device\n"
    "(vendor 25c8, product 0001) and gives them to the desktop as a touch screen.\n"
    "Needs the uhid and uinput modules and write access to /dev/uhid and /dev/uinput.\n"
    "Runs in the foreground; SIGTERM, SIGINT or SIGHUP end it with every contact lifted.\n"
    "  --uhid PATH       the uhid node (default /dev/uhid)\n"
    "  --uinput PATH     the uinput node (default /dev/uinput)\n"
    "  --size WxH        the screen's size in millimetres (default 527x296)\n"
    "  --seat-file PATH  logind's file of the seat whose active session may write touches\n"
    "                    (default /run/systemd/seats/seat0; 'none': do not follow a seat)\n"
    "  --quiet           only errors on standard error\n"
    "  --help            this text\n"
    "  --version         the suite's version\n";

uint64_t monotonicMs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

std::string sessionText(const std::string& session)
{
    return session.empty() ? std::string("none") : "'" + session + "'";
}

} // namespace

int main(int argc, char** argv)
{
    std::string uhidPath = "/dev/uhid";
    std::string uinputPath = "/dev/uinput";
    std::string seatFile = qr7vtouch::SeatWatch::kDefaultSeatFile;
    qr7vtouch::TouchScreenShape shape;
    shape.name = qr7vtouch::kVtouchName;
    shape.phys = qr7vtouch::kVtouchScreenPhys;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if ((a == "--uhid" || a == "--uinput" || a == "--seat-file") && i + 1 < argc) {
            (a == "--uhid" ? uhidPath : a == "--uinput" ? uinputPath : seatFile) = argv[++i];
        } else if (a == "--size" && i + 1 < argc) {
            if (!qr7vtouch::parseScreenSize(argv[++i], &shape.widthMm, &shape.heightMm)) {
                std::fprintf(stderr, "qr7-vtouch: bad size '%s' (WIDTHxHEIGHT in millimetres, e.g. 527x296)\n%s",
                             argv[i], kUsage);
                return 2;
            }
        } else if (a == "--quiet") {
            g_quiet = true;
        } else if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (a == "--version") {
            std::printf("qr7-vtouch %s\n", QR7_VERSION);
            return 0;
        } else {
            std::fprintf(stderr, "qr7-vtouch: unknown option '%s'\n%s", a.c_str(), kUsage);
            return 2;
        }
    }

    // The end signals are taken through a descriptor, so they are handled between events.
    sigset_t endSignals;
    sigemptyset(&endSignals);
    sigaddset(&endSignals, SIGTERM);
    sigaddset(&endSignals, SIGINT);
    sigaddset(&endSignals, SIGHUP);
    sigprocmask(SIG_BLOCK, &endSignals, nullptr);
    const int signals = signalfd(-1, &endSignals, SFD_CLOEXEC | SFD_NONBLOCK);
    if (signals < 0) {
        fail("signalfd", errno);
        return 1;
    }

    int error = 0;
    const char* step = "";
    qr7vtouch::UinputTouchScreen screen;
    if (!screen.create(uinputPath, shape, &error, &step)) {
        fail(std::string("can't ") + step + " the touch screen on " + uinputPath, error);
        return 1;
    }
    qr7vtouch::UhidDevice device;
    qr7vtouch::UhidIdentity identity;
    identity.name = qr7vtouch::kVtouchName;
    identity.phys = qr7vtouch::kVtouchHidPhys;
    identity.uniq = qr7vtouch::kVtouchUniq;
    identity.vendor = qr7vtouch::kVtouchVendor;
    identity.product = qr7vtouch::kVtouchProduct;
    identity.descriptor = qr7vtouch::kVtouchDescriptor;
    identity.descriptorSize = sizeof qr7vtouch::kVtouchDescriptor;
    if (!device.create(uhidPath, identity, &error, &step)) {
        fail(std::string("can't ") + step + " the HID device on " + uhidPath, error);
        return 1;
    }

    // Without logind (no seat folder) the seat never changes.
    qr7vtouch::SeatWatch seat;
    std::string session;
    if (seatFile != "none") {
        if (seat.open(seatFile, &error)) {
            session = seat.activeSession();
        } else {
            say("not following a seat: can't watch the folder of " + seatFile + ": " + std::strerror(error));
        }
    }

    qr7vtouch::TouchTranslator translator(screen);
    qr7vtouch::VtouchService service(translator, device, say);
    const std::string readiness = "HID device 25c8:0001 for the controller, touch screen '" +
                               std::string(qr7vtouch::kVtouchName) + "' (" + std::to_string(shape.widthMm) + " x " +
                               std::to_string(shape.heightMm) + " mm) for the desktop";
    say("ready: " + readiness + (seat.fd() >= 0 ? "; active session " + sessionText(session) : std::string()));
    if (!qr7vtouch::notifyServiceManager("READY=1\nSTATUS=" + readiness, &error))
        fail("can't tell the service manager it is ready", error);

    static uhid_event ev;
    int status = 0;
    bool running = true;
    while (running) {
        pollfd fds[3] = {{device.fd(), POLLIN, 0}, {signals, POLLIN, 0}, {seat.fd(), POLLIN, 0}};
        const int timeout = service.msUntilSilentLift(monotonicMs());
        if (poll(fds, seat.fd() >= 0 ? 3 : 2, timeout) < 0) {
            if (errno == EINTR) continue;
            fail("poll", errno);
            status = 1;
            break;
        }
        if (fds[1].revents & POLLIN) {
            signalfd_siginfo info;
            if (read(signals, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
                say(std::string("ending on ") + strsignal(static_cast<int>(info.ssi_signo)));
            running = false;
        }
        if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
            say("the uhid node failed");
            status = 1;
            running = false;
        }
        while (device.readEvent(&ev)) service.handle(ev, monotonicMs());
        service.liftIfSilent(monotonicMs());
        if (running && (fds[2].revents & POLLIN) && seat.drain()) {
            const std::string now = seat.activeSession();
            if (now != session) {
                // Whatever the last session's controller holds open ends with the old device.
                session = now;
                service.end();
                device.destroy();
                if (!device.create(uhidPath, identity, &error, &step)) {
                    fail(std::string("can't ") + step + " the HID device again on " + uhidPath, error);
                    status = 1;
                    break;
                }
                say("active session now " + sessionText(session) + ": HID device made again");
            }
        }
    }

    service.end();
    device.destroy();
    screen.destroy();
    const qr7vtouch::VtouchCounters& c = service.counters();
    say("ended: " + std::to_string(c.reports) + " reports, " + std::to_string(c.dropped) + " dropped, " +
        std::to_string(c.liftsOnClose) + " lifts on close, " + std::to_string(c.liftsOnSilence) + " on silence");
    close(signals);
    return status;
}
