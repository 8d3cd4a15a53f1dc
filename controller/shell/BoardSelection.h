// The board behind the link, from the program's "--board" selection: "hid" (a real board on a
// hidraw node) or the simulator, "sim[:SCENARIO][,key=value...]". Both front ends use it.
#pragma once
#include <memory>
#include <string>

namespace qr7 {
class Clock;
class HidBackend;
}

class BoardSelection {
public:
    // False (with the reason in *error) when the selection is bad.
    bool choose(const std::string& selection, qr7::Clock& clock, std::string* error);
    // The backend the link opens the board through; valid after choose() returned true.
    qr7::HidBackend& backend() const { return *backend_; }

private:
    std::unique_ptr<qr7::HidBackend> owned_;
    qr7::HidBackend* backend_ = nullptr;
};
