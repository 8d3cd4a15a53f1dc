// The whole-file operations on "QR7-64W.INI": load and save hand one open settings object to
// every owner of persistent values in a fixed order. They belong to the main panel; the GUI
// panel and the headless front end call them from their triggers. GUI thread only.
#pragma once
#include <cstdint>
#include <string>

#include "processing/FrameSinks.h"
#include "processing/SliderValue.h"

class Calibrate;
class ConfigFrameCore;
class DualPageCore;
class Edge_Stretch;
class Global_Data;
class JitterData;
class SettingsObject;
class XCalibFrameCore;

// Every owner the two operations reach. An owner left null is skipped (its keys are neither
// read nor written; a save keeps whatever the file held for them). The configuration keys need
// `config`, `threshold` and `sensitivity`.
struct SettingsOwners {
    ConfigFrameCore* config = nullptr;
    SliderValue* threshold = nullptr;    // main panel, control 6000 (1..40): "EdgeThreshold"
    SliderValue* sensitivity = nullptr;  // main panel, control 6001 (2..50): "EdgeGain"
    int32_t* orientation = nullptr;      // main panel's orientation in use: "Orientation"
    bool* graphValue = nullptr;          // the graph views' switch: "Graph_Value"
    DualPageCore* processing = nullptr;  // "DisableSecondTouchJitter"
    std::string* monitor = nullptr;      // the foil's monitor by name, empty the primary: "Monitor"
    Calibrate* calibration = nullptr;
    XCalibFrameCore* calibrationWindow = nullptr;
    Edge_Stretch* edgeStretch = nullptr;
    JitterData* jitter1 = nullptr;  // finger filter 1, then 2
    JitterData* jitter2 = nullptr;
    Global_Data* global = nullptr;  // the mode word
};

// The main panel's values that live outside its processing side, for a front end that has no
// other home for them.
struct DualPageValues {
    SliderValue threshold{1, 40, 10};
    SliderValue sensitivity{2, 50, 20};
    int32_t orientation = 0;
    bool graphValue = false;
    std::string monitor;

    // Points the five owner entries at these values.
    void bind(SettingsOwners& owners)
    {
        owners.threshold = &threshold;
        owners.sensitivity = &sensitivity;
        owners.orientation = &orientation;
        owners.graphValue = &graphValue;
        owners.monitor = &monitor;
    }
};

// The owners' record with every entry set: the one place that wires the settings file to its
// owners, used by the controller core, the fuzz target and the tests. A new owner is a new
// parameter here, which every caller then has to supply.
inline SettingsOwners bindSettingsOwners(ConfigFrameCore& config, DualPageValues& panel,
                                         DualPageCore& processing, Calibrate& calibration,
                                         XCalibFrameCore& calibrationWindow,
                                         Edge_Stretch& edgeStretch, JitterData& jitter1,
                                         JitterData& jitter2, Global_Data& global)
{
    SettingsOwners owners;
    owners.config = &config;
    panel.bind(owners);
    owners.processing = &processing;
    owners.calibration = &calibration;
    owners.calibrationWindow = &calibrationWindow;
    owners.edgeStretch = &edgeStretch;
    owners.jitter1 = &jitter1;
    owners.jitter2 = &jitter2;
    owners.global = &global;
    return owners;
}

class SettingsFile : public SettingsSaver {
public:
    static constexpr const char* kFileName = "QR7-64W.INI";

    // `path` is resolved against the working directory at each operation.
    explicit SettingsFile(const SettingsOwners& owners, std::string path = kFileName);
    ~SettingsFile() override = default;

    bool exists() const;

    // Nothing happens when the file does not exist; nothing but a line in the error log when it
    // exists but cannot be read. Absent keys leave their owner's value (the five mode-word keys
    // clear their bit); values that do not parse count as absent.
    void load();
    // Creates the file when it does not exist. When the file or its folder cannot be written,
    // nothing in memory or on disk changes, a line goes to the error log, and the result is
    // false.
    bool save();

    // The two operations on a settings text held in memory: every owner reads from it, or
    // writes into it (`existed`: whether the text came from a file that was there).
    void loadFrom(const SettingsObject& settings);
    void saveInto(SettingsObject& settings, bool existed);

    // --- Triggers ------------------------------------------------------------------------------
    // The main panel's first once-a-second refresh: load the file, or create it with the
    // current values when it is absent.
    void firstRefresh();
    // The display orientation differs from the one in use: save, then load.
    void orientationChanged();
    // A calibration finished (the frame step's sink).
    void SaveSettings() override { save(); }
    // Menu "Load".
    void menuLoad() { load(); }
    // Menu "Save", "Exit", "Restart"; the Threshold and Sensitivity sliders and step buttons; the
    // panel's restart button.
    bool menuSave() { return save(); }

    const std::string& path() const { return path_; }
    SettingsOwners& owners() { return owners_; }

private:
    // A regular file that can be opened for reading.
    bool readable() const;
    void loadPanelKeys(const SettingsObject& settings);
    void savePanelKeys(SettingsObject& settings);

    SettingsOwners owners_;
    std::string path_;
};
