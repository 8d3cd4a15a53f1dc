// What qr7-vtouch does with each event of its uhid device: output reports become touch frames,
// malformed ones are dropped and counted, report requests are answered at once (nobody waits
// for them), and every contact is lifted when the last opener closes the hidraw node (a
// controller that ended or was killed), when the device stops, or when no report has come for
// kSilentLiftMs while a contact is down (the controller sends one every frame while a finger
// is down, so silence means it stalled or lost its device).
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "TouchReport.h"
#include "TouchTranslator.h"
#include "UhidDevice.h"

namespace qr7vtouch {

struct VtouchCounters {
    uint64_t reports = 0;          // taken and turned into a touch frame
    uint64_t dropped = 0;          // refused, all kinds
    uint64_t wrongLength = 0;
    uint64_t wrongIdentifier = 0;
    uint64_t badLayout = 0;
    uint64_t opens = 0;            // hidraw opened by its first user
    uint64_t closes = 0;           // hidraw closed by its last user
    uint64_t liftsOnClose = 0;     // closes that found a contact down
    uint64_t liftsOnSilence = 0;   // silences that found a contact down
};

class VtouchService {
public:
    // The first drops are told through `say`, later ones only counted.
    static constexpr uint64_t kDropsTold = 5;
    static constexpr uint64_t kSilentLiftMs = 200;

    VtouchService(TouchTranslator& translator, UhidWriter& uhid, std::function<void(const std::string&)> say);

    // One event of the uhid device, at nowMs on a monotonic clock.
    void handle(const uhid_event& ev, uint64_t nowMs);
    // How long until liftIfSilent has work: 0 when now, -1 while no contact is down.
    int msUntilSilentLift(uint64_t nowMs) const;
    // Lifts every contact when none has been reported for kSilentLiftMs.
    void liftIfSilent(uint64_t nowMs);
    // Lifts whatever is still down (the program is ending, or the device is made again).
    void end();

    const VtouchCounters& counters() const { return counters_; }

private:
    bool take(const uint8_t* data, std::size_t length, uint64_t nowMs);
    void liftAfterClose();

    TouchTranslator& translator_;
    UhidWriter& uhid_;
    std::function<void(const std::string&)> say_;
    VtouchCounters counters_;
    uint64_t lastReportMs_ = 0;
};

} // namespace qr7vtouch
