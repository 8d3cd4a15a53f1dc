// How the recorder and the report loop show their state in a front end: the radio items of
// the "Logging" submenu and the scan rate text of the main panel. The GUI and the headless
// front end each implement it.
#pragma once

// Values are the menu command ids of the three radio items.
enum class LoggingItem { Record = 5015, Play = 5016, Stop = 5017 };

class RecorderFrontEnd {
public:
    virtual ~RecorderFrontEnd() = default;

    // Checks one radio item of the "Logging" submenu (the others uncheck).
    virtual void SelectLoggingItem(LoggingItem item) = 0;
    // Scan rate text shows "Play" on a yellow background.
    virtual void ShowPlay() = 0;
    // Scan rate text shows "Rec" on a pink background.
    virtual void ShowRecord() = 0;
};

// For front ends that show nothing (tools, tests that do not look).
class NullRecorderFrontEnd : public RecorderFrontEnd {
public:
    void SelectLoggingItem(LoggingItem) override {}
    void ShowPlay() override {}
    void ShowRecord() override {}
};
