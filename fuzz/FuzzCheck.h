// The checks of the fuzz targets: each feeds one input to its parser and checks what the parser
// guarantees (a round trip, a bound, what must stay unchanged). The libFuzzer entry of a target
// (FuzzEntry.cpp.in) stops the run at the first property that fails; the seed replay of the test
// suite (tests/fuzz/) runs every target's check over its seeds and reports the property by name.
#pragma once
#include <cstddef>
#include <cstdint>

namespace qr7fuzz {

// What one input did: whether the target took it (parsed, played) or refused it, and the first
// property that did not hold.
class Verdict {
public:
    // Records that `what` holds when `holds` is true; the first that does not is kept.
    void require(bool holds, const char* what)
    {
        if (!holds && broken_ == nullptr) broken_ = what;
    }
    // The input was taken rather than refused, so the properties of a taken input were checked.
    void accept() { accepted_ = true; }

    bool ok() const { return broken_ == nullptr; }
    const char* broken() const { return broken_ != nullptr ? broken_ : ""; }
    bool accepted() const { return accepted_; }

private:
    const char* broken_ = nullptr;
    bool accepted_ = false;
};

using Check = void (*)(const uint8_t* data, std::size_t size, Verdict& verdict);

// One per target, defined in the target's source (fuzz/AREA/).
void checkHidDescriptor(const uint8_t* data, std::size_t size, Verdict& verdict);
void checkTouchWire(const uint8_t* data, std::size_t size, Verdict& verdict);
void checkTuioBridge(const uint8_t* data, std::size_t size, Verdict& verdict);
void checkSimOptions(const uint8_t* data, std::size_t size, Verdict& verdict);
void checkSimScenario(const uint8_t* data, std::size_t size, Verdict& verdict);
void checkCommandLine(const uint8_t* data, std::size_t size, Verdict& verdict);
void checkReportStream(const uint8_t* data, std::size_t size, Verdict& verdict);
void checkRecordingFile(const uint8_t* data, std::size_t size, Verdict& verdict);
void checkSettingsText(const uint8_t* data, std::size_t size, Verdict& verdict);
void checkSettingsFile(const uint8_t* data, std::size_t size, Verdict& verdict);

} // namespace qr7fuzz
