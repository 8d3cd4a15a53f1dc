// qr7-uhid-board: the board simulator presented to the kernel through /dev/uhid as the
// controller board (vendor 0x102E, product 0x000A, 64-byte input and output reports, no report
// ids), so the controller's hidraw backend finds and drives it as a real board. The simulated
// board's unplug and re-plug (selection keys unplug=, replug=) destroy and re-create the uhid
// device. Runs until SIGTERM or SIGINT, then prints its counters on standard output.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <poll.h>
#include <string>

#include <qr7platform/clock.h>

#include "UhidDevice.h"
#include "qr7sim/SimBoardBackend.h"

namespace {

// Vendor collection with one 64-byte input and one 64-byte output report, unnumbered.
constexpr uint8_t kBoardDescriptor[] = {
    0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01,                    // usage page 0xFF00, usage 1, application
    0x09, 0x01, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x40, 0x81, 0x02,  // input 64 bytes
    0x09, 0x01, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x40, 0x91, 0x02,  // output 64 bytes
    0xC0,
};

volatile std::sig_atomic_t g_stop = 0;
void onStop(int) { g_stop = 1; }

bool plugIn(qr7vtouch::UhidDevice& device)
{
    qr7vtouch::UhidIdentity id;
    id.name = "QR7 simulated board";
    id.bus = 0x03;  // USB
    id.vendor = qr7sim::kSimVendorId;
    id.product = qr7sim::kSimProductId;
    id.descriptor = kBoardDescriptor;
    id.descriptorSize = sizeof kBoardDescriptor;
    int error = 0;
    const char* step = "";
    if (device.create("/dev/uhid", id, &error, &step)) return true;
    std::fprintf(stderr, "qr7-uhid-board: can't %s the uhid device: %s\n", step, std::strerror(error));
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "Usage: qr7-uhid-board SELECTION   (as QR7-64W --board sim:...)\n");
        return 2;
    }
    std::signal(SIGTERM, onStop);
    std::signal(SIGINT, onStop);
    qr7::Clock& clock = qr7::systemClock();
    std::string error;
    auto backend = qr7sim::SimBoardBackend::fromSelection(argv[1], clock, &error);
    if (!backend) {
        std::fprintf(stderr, "qr7-uhid-board: %s\n", error.c_str());
        return 2;
    }
    qr7sim::SimBoard& board = *backend->board();
    board.start(clock.tickMs());

    qr7vtouch::UhidDevice device;
    if (!plugIn(device)) return 1;
    unsigned long plugs = 1, outputs = 0, inputs = 0;
    static uhid_event ev;
    uint8_t report[qr7sim::kSimReportLength];
    while (!g_stop) {
        pollfd fd{device.fd(), POLLIN, 0};
        (void)poll(&fd, device.created() ? 1 : 0, 2);
        while (device.created() && device.readEvent(&ev)) {
            if (ev.type == UHID_OUTPUT && ev.u.output.rtype == UHID_OUTPUT_REPORT) {
                // hidraw hands the report on with the leading report-ID byte 0 of an unnumbered device.
                const uint8_t* data = ev.u.output.data;
                std::size_t size = ev.u.output.size;
                uint8_t withId[qr7sim::kSimReportLength] = {};
                if (size < sizeof withId) {
                    std::memcpy(withId + 1, data, size);
                    data = withId;
                    size += 1;
                }
                if (board.receiveOutputReport(data, size)) ++outputs;
            } else if (ev.type == UHID_GET_REPORT || ev.type == UHID_SET_REPORT) {
                uhid_event reply;
                std::memset(&reply, 0, sizeof reply);
                reply.type = ev.type == UHID_GET_REPORT ? UHID_GET_REPORT_REPLY : UHID_SET_REPORT_REPLY;
                reply.u.get_report_reply.id = ev.u.get_report.id;
                reply.u.get_report_reply.err = EIO;
                (void)device.writeEvent(reply);
            }
        }
        board.advanceTo(clock.tickMs());
        if (board.plugged() != device.created()) {
            if (board.plugged()) {
                if (!plugIn(device)) return 1;
                ++plugs;
                std::printf("qr7-uhid-board: plugged in at %.0f ms\n", board.timeMs());
            } else {
                device.destroy();
                std::printf("qr7-uhid-board: unplugged at %.0f ms\n", board.timeMs());
            }
            std::fflush(stdout);
        }
        std::size_t length = 0;
        while (device.created() && board.pollReport(report, &length)) {
            if (device.sendInput(report, length)) ++inputs;
        }
    }
    const qr7sim::SimCounters c = board.counters();
    std::printf("qr7-uhid-board: plugs=%lu inputs=%lu outputs=%lu answers=%llu\n", plugs, inputs, outputs,
                static_cast<unsigned long long>(c.answersSent));
    return 0;
}
