// What qr7-vtouch does with each event of its uhid device: output reports become touch frames,
// malformed ones are dropped and counted, report requests are answered at once (nobody waits
// for them), and every contact is lifted when the last opener closes the hidraw node (a
// controller that ended or was killed) or when the device stops.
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
};

class VtouchService {
public:
    // The first drops are told through `say`, later ones only counted.
    static constexpr uint64_t kDropsTold = 5;

    VtouchService(TouchTranslator& translator, UhidWriter& uhid, std::function<void(const std::string&)> say);

    void handle(const uhid_event& ev);
    // Lifts whatever is still down (the program is ending).
    void end();

    const VtouchCounters& counters() const { return counters_; }

private:
    bool take(const uint8_t* data, std::size_t length);
    void liftAfterClose();

    TouchTranslator& translator_;
    UhidWriter& uhid_;
    std::function<void(const std::string&)> say_;
    VtouchCounters counters_;
};

} // namespace qr7vtouch
