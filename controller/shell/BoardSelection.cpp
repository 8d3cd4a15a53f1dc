/*
 * Points the link at the system's HID backend or at an owned simulator; a selection that fails
 * leaves the earlier choice in place.
 */
#include "shell/BoardSelection.h"

#include <qr7platform/hid.h>

#include "qr7sim/SimBoardBackend.h"

bool BoardSelection::choose(const std::string& selection, qr7::Clock& clock, std::string* error)
{
    if (selection == "hid") {
        owned_.reset();
        backend_ = &qr7::systemHidBackend();
        return true;
    }
    auto sim = qr7sim::SimBoardBackend::fromSelection(selection, clock, error);
    if (!sim) return false;
    owned_ = std::move(sim);
    backend_ = owned_.get();
    return true;
}
