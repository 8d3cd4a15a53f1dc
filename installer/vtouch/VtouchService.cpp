#include "VtouchService.h"

#include <cerrno>
#include <cstring>
#include <utility>

namespace qr7vtouch {

VtouchService::VtouchService(TouchTranslator& translator, UhidWriter& uhid, std::function<void(const std::string&)> say)
    : translator_(translator), uhid_(uhid), say_(std::move(say))
{
}

void VtouchService::handle(const uhid_event& ev, uint64_t nowMs)
{
    switch (ev.type) {
    case UHID_OPEN:
        ++counters_.opens;
        break;
    case UHID_CLOSE:
        ++counters_.closes;
        liftAfterClose();
        break;
    case UHID_STOP:
        translator_.liftAll();
        break;
    case UHID_OUTPUT:
        if (ev.u.output.rtype == UHID_OUTPUT_REPORT) {
            take(ev.u.output.data, ev.u.output.size, nowMs);
        }
        break;
    case UHID_SET_REPORT: {
        // Some writers send output reports as SET_REPORT requests; answer so none waits.
        const bool ok = ev.u.set_report.rtype == UHID_OUTPUT_REPORT &&
                        take(ev.u.set_report.data, ev.u.set_report.size, nowMs);
        uhid_event reply;
        std::memset(&reply, 0, sizeof reply);
        reply.type = UHID_SET_REPORT_REPLY;
        reply.u.set_report_reply.id = ev.u.set_report.id;
        reply.u.set_report_reply.err = ok ? 0 : EIO;
        (void)uhid_.writeEvent(reply);
        break;
    }
    case UHID_GET_REPORT: {
        // The device has no input or feature reports to give.
        uhid_event reply;
        std::memset(&reply, 0, sizeof reply);
        reply.type = UHID_GET_REPORT_REPLY;
        reply.u.get_report_reply.id = ev.u.get_report.id;
        reply.u.get_report_reply.err = EIO;
        (void)uhid_.writeEvent(reply);
        break;
    }
    default:
        break;
    }
}

void VtouchService::end()
{
    // Leaves no contact held down on the touch screen; with none down it emits nothing.
    translator_.liftAll();
}

int VtouchService::msUntilSilentLift(uint64_t nowMs) const
{
    if (translator_.contactsDown() == 0) return -1;
    const uint64_t silent = nowMs - lastReportMs_;
    return silent >= kSilentLiftMs ? 0 : static_cast<int>(kSilentLiftMs - silent);
}

void VtouchService::liftIfSilent(uint64_t nowMs)
{
    if (msUntilSilentLift(nowMs) != 0) return;
    ++counters_.liftsOnSilence;
    translator_.liftAll();
    say_("no report for " + std::to_string(kSilentLiftMs) + " ms with a contact down: lifted");
}

bool VtouchService::take(const uint8_t* data, std::size_t length, uint64_t nowMs)
{
    TouchReport report;
    const ReportVerdict verdict = parseTouchReport(data, length, &report);
    if (verdict == ReportVerdict::Ok) {
        ++counters_.reports;
        lastReportMs_ = nowMs;
        translator_.apply(report);
        return true;
    }
    ++counters_.dropped;
    const char* why = "";
    switch (verdict) {
    case ReportVerdict::WrongLength:
        ++counters_.wrongLength;
        why = "wrong length";
        break;
    case ReportVerdict::WrongIdentifier:
        ++counters_.wrongIdentifier;
        why = "wrong report identifier";
        break;
    default:
        ++counters_.badLayout;
        why = "malformed touch data";
        break;
    }
    if (counters_.dropped <= kDropsTold) {
        say_(std::string("report dropped (") + why + ", " + std::to_string(length) + " bytes)" +
             (counters_.dropped == kDropsTold ? "; further drops are only counted" : ""));
    }
    return false;
}

void VtouchService::liftAfterClose()
{
    // Asked before lifting, because afterwards the count is 0 and a close with a finger down would
    // look like an ordinary one.
    if (translator_.contactsDown() == 0) return;
    ++counters_.liftsOnClose;
    translator_.liftAll();
    say_("the controller closed the device with a contact down: lifted");
}

} // namespace qr7vtouch
