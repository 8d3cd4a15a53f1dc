// The front end of the tools and benchmarks that run the core with nobody watching: it shows
// nothing, hides nothing and ends nothing (the caller decides when the run is over).
#pragma once
#include <cstdint>

#include "shell/ControllerCore.h"

class QuietFrontEnd final : public ControllerFrontEnd {
public:
    void ShowScanRate(int32_t) override {}
    void ShowPluginUsb() override {}
    void EndProgram() override {}
    void SelectLoggingItem(LoggingItem) override {}
    void ShowPlay() override {}
    void ShowRecord() override {}
};
