// The simulated board behind the platform's HID interface: one device, vendor 0x102E,
// product 0x000A, 65-byte input and output reports, path "sim:board". Every handle opened on
// it shares one SimBoard; reads produce the reports due on the clock the backend was given.
#pragma once
#include <memory>
#include <string>

#include <qr7platform/clock.h>
#include <qr7platform/hid.h>

#include "qr7sim/SimBoard.h"

namespace qr7sim {

constexpr uint16_t kSimVendorId = 0x102E;
constexpr uint16_t kSimProductId = 0x000A;
constexpr uint16_t kSimReportLength = 65;
extern const char* const kSimDevicePath; // "sim:board"

class SimBoardBackend : public qr7::HidBackend {
public:
    SimBoardBackend(std::shared_ptr<SimBoard> board, qr7::Clock& clock);
    // From a board selection such as "sim", "sim:drag" or "sim:drag,seed=7,noise=0.0003".
    // nullptr with a message in *error when the string or the scenario is bad.
    static std::unique_ptr<SimBoardBackend> fromSelection(const std::string& selection, qr7::Clock& clock,
                                                     std::string* error);

    std::vector<qr7::HidDeviceInfo> enumerate() override;
    std::unique_ptr<qr7::HidDevice> open(const std::string& path, qr7::HidAccess access) override;

    const std::shared_ptr<SimBoard>& board() const { return board_; }
    qr7::Clock& clock() const { return clock_; }

private:
    std::shared_ptr<SimBoard> board_;
    qr7::Clock& clock_;
};

} // namespace qr7sim
